// Owns what the route handlers share (see api_routes.h).
#include "tools/smsweb/api_routes.h"

#include "tools/frontend_client/frontend_query.h"
#include "tools/frontend_client/reply_text.h"
#include "tools/frontend_client/utf8_text.h"

// Turns the outcome of an exchange with msghub into an HTTP answer, so that route groups using
// these helpers give the same status for the same outcome. change_reply runs one command inside
// with_hub and then sends a single reply, and listing_failed_reply hands a refusal on to
// refused_reply. with_state captures the state by reference, so the state must outlive the
// handlers made from it.
httplib::Server::Handler with_state(web_state& state, state_handler handler)
{
    return [&state, handler](const httplib::Request& req, httplib::Response& res) { handler(state, req, res); };
}

void listing_failed_reply(httplib::Response& res, const query_answer& last)
{
    if (last.unreadable) return error_reply(res, 500, "cannot read msghub's response file");
    if (reply_is_refusal(last.reply())) return refused_reply(res, last.reply());
    error_reply(res, 500, "unexpected reply from msghub: " + latin1_to_utf8(last.reply()));
}

void no_answer_reply(httplib::Response& res)
{
    error_reply(res, 503, "msghub does not answer");
}

void refused_reply(httplib::Response& res, const std::string& reply)
{
    // The reason in plain words; msghub's own text stays beside it for scripts that knew it.
    json_reply(res, 409, json{{"error", reply_in_plain_words(reply)}, {"reply", latin1_to_utf8(reply)}});
}

void change_reply(web_state& state, httplib::Response& res, const std::string& command, int done_status)
{
    exchange_result r;
    // The callback fills r, so r is read only after with_hub has returned true.
    if (!with_hub(state.hub, [&](const frontend_asker& ask) { r = ask(command); })) return no_answer_reply(res);
    if (reply_is_refusal(r.reply)) return refused_reply(res, r.reply);
    json_reply(res, done_status, json{{"ok", true}});
}
