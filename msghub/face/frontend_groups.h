// Owns the front end's group commands: the page of group names, the pages of a group's members,
// creating a group (empty, with every contact or with named contacts), adding and removing members,
// renaming and deleting groups. May call: msghub/face (frontend_parser, frontend_response,
// frontend_contacts), msghub/book, msghub/stores/group_follow, common/text.
#pragma once

#include "msghub/face/frontend_parser.h"

#include <string>
#include <string_view>

inline constexpr const char* group_missing_reply = "ERROR:Group Doesnot Exist";

// get-sms "groups [start]" and "group name[, text], start".
std::string get_groups(frontend_state& state, std::string_view rest);
std::string get_group(frontend_state& state, std::string_view rest);

// add-sms "groups" (create) and "group" (add members); del-sms "group" (remove members) and "groups"
// (delete); edit-sms "groups" (rename).
std::string add_groups(frontend_state& state, std::string_view rest);
std::string add_group(frontend_state& state, std::string_view rest);
std::string del_group(frontend_state& state, std::string_view rest);
std::string del_groups(frontend_state& state, std::string_view rest);
std::string edit_groups(frontend_state& state, std::string_view rest);
