// Owns the trigger look-up of a received keyword, the action words, the sender checks against the
// authorised senders and the broadcast triggers' own pairs, and the trigger statistics file.
// May call: msghub/stores (store_frame, action_triggers, broadcast_triggers, auth_senders),
// msghub/logic/message_text, common/wire, common/instance, common/log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Action codes; also the index of the handler table.
enum action : int {
    action_broadcast = 0,
    action_del_entry = 1,
    action_del_group = 2,
    action_add_entry = 3,
    action_add_group = 4,
    action_add_preconf = 5,
    action_set_clock = 6,
    action_none = 7,
    action_api_outcome = 8,
    action_del_number = 9,
    action_del_name = 10,
};

// The entry of the first record whose keyword begins (ignoring ASCII case) with the received one, of
// an encoding that agrees with the message's: the action triggers first, then the broadcast triggers.
// Action trigger: its fields after the keyword, each followed by "^|^", then its encoding in decimal.
// Broadcast trigger: "TRIGGERSMS^|^", encoding, "^|^", priority, then "^|^" and the fields after the
// keyword, each followed by "^|^". None when nothing matches, for an empty keyword (it would match
// every record), and when the action-trigger store cannot be read.
std::optional<std::string> get_trigger_entry_from_file(std::string_view keyword, int encoding);
// 0-6 for a word that begins with "TRIGGERSMS", "DELENTRY", "DELGROUP", "ADDENTRY", "ADDGROUP",
// "ADDPRECONFSMS" or "TIMESETTINGS_LOOP_BACK_MSG" (tested in that order); 7 for anything else.
int action_code(std::string_view word);
// The action when the trigger needs no authorised sender or the sender is one; 7 when refused.
// Actions 0, 6 and 7 are returned unchanged.
int authenticate_sender(int action, std::string_view entry, std::string_view sender);
// The authorisation field of a broadcast trigger and what follows it ("NO^|^..." or "YES^|^pairs^|^"):
// 0 when the sender may use the trigger, 7 when not.
int authenticate_sender_bcast_trg(std::string_view field, std::string_view sender);
// Whether two numbers are the same once reduced to their digits; never for an empty reduction.
bool same_reduced_number(std::string stored, std::string sender);
// Adds 1 to the broadcast counter (action 0) or the action counter (others) of /var/run/trig_stat.
void update_trig_file(int action);
