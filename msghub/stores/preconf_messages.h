// Owns the preconfigured-message store: adding, editing and deleting messages, and keeping their
// recipient groups in step with the address book. May call: msghub/stores/store_frame, common/wire (meeting points).
#pragma once

#include "msghub/stores/store_frame.h"

#include <string>
#include <vector>

// Fields of a preconfigured message, from 0: "enc=" and the encoding, the text (unique without regard
// to case), the recipient groups (a list, or "[null]]|[").
enum preconf_field : size_t {
    pc_encoding = 0,
    pc_text,
    pc_groups,
};
inline constexpr size_t preconf_sms_max = 100;

// "/var/config/preconf_sms".
std::string preconf_sms_store_path();

// Appends a message. "SUCCESS", "ERROR" (store unreadable, a value that would split into more fields),
// "ERROR:Pre Configured message already exists." or "ERROR:Pre Configured messages exceeded max limit
// 100."; a refusal leaves the store unchanged.
std::string append_preconf_sms(const std::string& encoding_field, const std::string& text,
                               const std::string& recipients_field);

// Replaces the message at `position` (1-based, among records with a text). "SUCCESS", "ERROR" (also for
// a position that does not exist) or "ERROR:Pre Configured message already exists.".
std::string edit_preconf_sms(int position, const std::string& encoding_field, const std::string& text,
                             const std::string& recipients_field);

// Deletes the record at `position` (1-based, every record counted); "SUCCESS", or "ERROR" when there is none.
std::string delete_preconf_sms(int position);

// For a group renamed or deleted: in every message's recipients the old name is dropped (`remove`) or
// renamed; a list left without elements becomes "[null]]|[". Records with fewer than three fields are
// dropped; recipients that are no list are kept as they stand. 0, or -1 when the store cannot be read
// or replaced or the new name would not be one element.
int replace_in_preconf_groups(const std::string& old_name, const std::string& new_name, bool remove);

// The plans behind the operations above, on records already read.
store_change plan_append_preconf_sms(const std::vector<store_record>& records, const std::string& encoding_field,
                                     const std::string& text, const std::string& recipients_field);
store_change plan_edit_preconf_sms(const std::vector<store_record>& records, int position,
                                   const std::string& encoding_field, const std::string& text,
                                   const std::string& recipients_field);
std::vector<std::string> rewrite_preconf_groups(const std::vector<store_record>& records, const std::string& old_name,
                                                const std::string& new_name, bool remove);
