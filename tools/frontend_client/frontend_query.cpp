// Owns queries through the response file (see frontend_query.h).
#include "tools/frontend_client/frontend_query.h"

#include "tools/frontend_client/response_file.h"

// A query sends its body and reads the response file only if the reply equals that file's path
// exactly; any other reply is returned as it came, for the caller to judge, for instance with
// reply_is_refusal.
query_answer frontend_query(const frontend_asker& ask, std::string_view body)
{
    query_answer q;
    q.exchange = ask(body);
    if (!q.answered() || q.reply() != response_file_path) return q;
    auto content = read_system_file(response_file_path);
    if (!content) {
        q.unreadable = true;
        return q;
    }
    q.listed = true;
    q.content = *content;
    return q;
}

bool reply_is_refusal(std::string_view reply)
{
    // Must precede the prefix test, which would match it.
    if (reply == "ERROR: SUCCESS") return false;
    return reply.substr(0, 5) == "ERROR" || reply == "Invalid String to Parse" || reply == "Exceeded MAX Limit" ||
           reply == "Authenticate user already exists.";
}
