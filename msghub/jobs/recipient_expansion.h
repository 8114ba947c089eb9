// Owns the expansion of recipients through the address book: a send request's numbers, names, groups,
// "__ALL__" and "__GALL__" into distinct numbers, and the group list of a broadcast.
// May call: msghub/book (recipient_set, contact_index, groups), msghub/jobs/request_file,
// msghub/jobs/send_intake, common/log.
#pragma once

#include "msghub/book/address_book.h"
#include "msghub/jobs/job_store.h"
#include "msghub/jobs/send_intake.h"

#include <string>
#include <string_view>
#include <vector>

// The distinct numbers the request's sections name. A NAME pair "0", name gives every contact of that
// name (in both key modes); any other pair gives its first element as a number. "__ALL__" and
// "__GALL__" end the expansion. For an API request, a name or group the book does not hold is noted
// in unknown_recipient (the job then fails as a whole).
request_expansion expand_recipients(address_book& ab, const send_request& request, bool api_job);

// The distinct numbers of the members of the groups named in the list (names separated by "]|["); a
// name the book does not hold adds nothing.
std::vector<std::string> expand_group_list(address_book& ab, std::string_view groups);

// A stored or direct "send-sms [api ]<path>" request whose file is in the binary form: its recipients
// expanded, the job file and SQL-log record written (write_send_job), the request file deleted. A file
// that cannot be used (path refused, unreadable, not a binary request) builds nothing; an unreadable
// binary request is deleted, a refused path is left alone.
expanded_request expand_send_request(address_book& ab, std::string_view line_text, int caller, jobs_state& state,
                                     const job_peers& peers, std::string* lb_record_path = nullptr);
