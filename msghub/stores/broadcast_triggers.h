// Owns the broadcast-trigger store: adding, editing and deleting triggers, and keeping their group
// lists and authorised senders in step with the address book. May call: msghub/stores/store_frame,
// common/wire (meeting points).
#pragma once

#include "msghub/stores/store_frame.h"

#include <string>
#include <vector>

// Fields of a broadcast trigger, from 0: "enc=" and the encoding, priority 1-3, keyword (unique
// without regard to case), text, recipient groups (a list), "YES"/"NO" (authorised senders only),
// authorised senders (a list of name, number pairs, or "[null]]|[").
enum broadcast_field : size_t {
    bt_encoding = 0,
    bt_priority,
    bt_keyword,
    bt_text,
    bt_groups,
    bt_auth_flag,
    bt_senders,
};
inline constexpr size_t broadcast_trigger_max = 100;

// "/var/config/trigger_broadcast" (logical: the front end opens it itself).
std::string broadcast_trigger_store_path();

// Stores a new trigger; `record` is the record text without its leading "^|^", its third field the
// keyword. The front end has already converted keyword and record for an `encoding` above 1.
// "SUCCESS", "ERROR" (store unreadable, record without a keyword), "ERROR:Broadcast Trigger Already
// Exists." or "ERROR:Broadcast Triggers exceeded max limit 100."; a refusal leaves the store unchanged.
std::string add_broadcast_trigger(const std::string& keyword, const std::string& record, int encoding);

// Replaces the trigger at `position` (1-based, among records with a keyword) by `record`; the keyword
// may not be another trigger's. "SUCCESS", "ERROR" (also for a position that does not exist) or
// "ERROR:Broadcast Trigger Already Exists.".
std::string edit_broadcast_trigger(int position, const std::string& keyword, const std::string& record, int encoding);

// Deletes the record at `position` (1-based, every record counted); "SUCCESS", or "ERROR" when there is none.
std::string delete_broadcast_trigger(int position);

// For a contact renamed or deleted: every authorised pair equal to `old_pair` (name "]|[" number "]|[")
// is dropped when `remove` is set, else becomes `new_pair`. A trigger left with pairs is "YES"; one
// left with none gets "[null]]|[" and keeps its flag, so a trigger restricted to senders never opens
// to everyone because its last sender went. Records with fewer than six fields are dropped.
// 1, or -1 when the store cannot be read or replaced or the new pair would not stay in its field.
int replace_in_trigger_senders(const std::string& old_pair, const std::string& new_pair, bool remove);

// For a group renamed or deleted: in every trigger's group list the old name is dropped (`remove`) or
// renamed; a list that loses every element becomes empty. Records with fewer than six fields are
// dropped. 0, or -1 when the store cannot be read or replaced or the new name would not be one element.
int replace_in_trigger_groups(const std::string& old_name, const std::string& new_name, bool remove);

// The plans behind the operations above, on records already read (pure, for tests and fuzzing).
store_change plan_add_broadcast_trigger(const std::vector<store_record>& records, const std::string& keyword,
                                        const std::string& record);
store_change plan_edit_broadcast_trigger(const std::vector<store_record>& records, int position,
                                         const std::string& keyword, const std::string& record);
std::vector<std::string> rewrite_trigger_senders(const std::vector<store_record>& records, const std::string& old_pair,
                                                 const std::string& new_pair, bool remove);
std::vector<std::string> rewrite_trigger_groups(const std::vector<store_record>& records, const std::string& old_name,
                                                const std::string& new_name, bool remove);
