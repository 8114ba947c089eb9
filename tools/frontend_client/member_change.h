// Owns a change of a group's members as the operator's tools report it: msghub adds the members it
// finds and answers one refusal for the rest, so the group's listing before and after the change says
// which members were added (or removed) and which were not.
// May call: tools/frontend_client (book_requests, frontend_query).
#pragma once

#include "tools/frontend_client/book_requests.h"

#include <vector>

struct member_change {
    bool complete = false;    // both listings and the change were answered; otherwise `last` says why not
    bool no_group = false;    // the group does not exist (nothing was asked to change)
    query_answer last;        // the exchange that ended an incomplete change
    exchange_result exchange; // msghub's reply to the change itself
    std::vector<contact_key> changed;   // added (join) or removed (leave)
    std::vector<contact_key> not_found; // join: no such contact; leave: not a member
    std::vector<contact_key> unchanged; // join: a member already; leave: still a member after the change
};

// "add-sms group" (add) or "del-sms group" for the members, judged by the group's members before and
// after. Names are compared as the book compares them (ASCII case ignored), numbers exactly.
member_change change_group_members(const frontend_asker& ask, bool add, const std::string& group,
                                   const std::vector<contact_key>& members);
