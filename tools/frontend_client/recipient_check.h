// Owns the check of a send's named recipients before its request is written: which contact names and
// group names the address book does not hold, compared as msghub compares them (groups and names in
// name mode with ASCII case ignored, names in number mode exactly).
// May call: common/instance, tools/frontend_client (book_requests, response_file).
#pragma once

#include "tools/frontend_client/book_requests.h"

#include <string>
#include <vector>

struct unknown_recipients {
    query_answer last;     // the exchange that ended the check when it is not complete
    bool complete = false; // every name and group was looked up; otherwise `last` says why not
    std::vector<std::string> names, groups; // those the book does not hold, in the order given

    bool any() const { return !names.empty() || !groups.empty(); }
};

// Looks up every name (a prefix search in name mode, the whole book in number mode, where the search
// runs on numbers) and every group (the group list). Values are Latin-1.
unknown_recipients find_unknown_recipients(const frontend_asker& ask, const std::vector<std::string>& names,
                                           const std::vector<std::string>& groups);

// "no contact named Ann, Bob; no group named Office" (Latin-1, as the values).
std::string unknown_recipients_text(const unknown_recipients& u);
