// Owns the action-trigger store: one record per address-book action, whose keyword and authentication
// the front end edits (records are never added or deleted here). May call: msghub/stores/store_frame,
// common/wire (meeting points).
#pragma once

#include "msghub/stores/store_frame.h"

#include <string>
#include <vector>

// Fields of an action trigger, from 0: "enc=" and the encoding, keyword, action word, "YES" when the
// sender must be an authorised sender.
enum action_field : size_t {
    at_encoding = 0,
    at_keyword,
    at_action,
    at_auth,
};

// "/var/config/trigger_ctrl".
std::string action_trigger_store_path();

// The action word of one of the front end's five descriptions ("Delete a Group" is "DELGROUP"); any
// other text is taken as the word itself.
std::string action_word_for(const std::string& action);

// Rewrites the record of `action` (a description or a word) with the new encoding field, keyword and
// authentication field. "SUCCESS"; "ERROR:Action Trigger already exists." when another action has that
// keyword; "ERROR" when the store cannot be read or replaced, holds no record of that action, or a
// value would split into more fields. Records with fewer than three fields are dropped.
std::string edit_action_trigger(const std::string& encoding_field, const std::string& action,
                                const std::string& keyword, const std::string& auth_field);

// The plan behind it, on records already read.
store_change plan_edit_action_trigger(const std::vector<store_record>& records, const std::string& encoding_field,
                                      const std::string& action, const std::string& keyword,
                                      const std::string& auth_field);
