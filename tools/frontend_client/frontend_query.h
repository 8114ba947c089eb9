// Owns asking msghub a query whose data it leaves in the response file, and which replies count as a
// refusal. May call: tools/frontend_client (frontend_exchange, response_file).
#pragma once

#include "tools/frontend_client/frontend_exchange.h"

#include <string>
#include <string_view>

struct query_answer {
    exchange_result exchange; // the reply, or why there was none
    bool listed = false;      // the reply named the response file and it was read into `content`
    bool unreadable = false;  // the reply named the response file but it could not be read
    std::string content;

    bool answered() const { return exchange.status == exchange_status::replied; }
    const std::string& reply() const { return exchange.reply; }
};

// Asks `body`; when the reply is the response file's path, reads that file (and only that file: a reply
// is never trusted to name another one).
query_answer frontend_query(const frontend_asker& ask, std::string_view body);

// True for replies that report a refusal: "ERROR..." (but not the "ERROR: SUCCESS" of a trigger edit
// that worked) and the address book's bare refusals.
bool reply_is_refusal(std::string_view reply);
