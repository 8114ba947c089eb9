// Owns a run of smsctl against msghub (see session.h).
#include "tools/smsctl/session.h"

#include "tools/frontend_client/book_requests.h"
#include "tools/frontend_client/frontend_exchange.h"
#include "tools/frontend_client/reply_text.h"
#include "tools/frontend_client/utf8_text.h"
#include "tools/smsctl/output.h"

#include <cstdio>

namespace {

// Carries requests to msghub and turns each result into printed text and an exit status. An asker
// made from the session runs the exchange and prints why no reply came, so callers just return the
// status and print nothing more. Replies that did come go to report_change, refusal or
// unexpected_reply. Failures go to standard error in both modes, and with --json those reported
// through the session also put an object on standard output.
void print_failure(session& s, const std::string& message, const std::string& reply = "")
{
    fprintf(stderr, "smsctl: %s\n", message.c_str());
    if (!s.json) return;
    json_object o;
    o.add("ok", false).add("error", message);
    if (!reply.empty()) o.add("reply", latin1_to_utf8(reply));
    printf("%s\n", o.str().c_str());
}

} // namespace

frontend_asker msghub_asker(session& s)
{
    // The session is captured by reference, so it must outlive the asker. The time-out is read at
    // each call and applies to one exchange, not to a series of them.
    return [&s](std::string_view body) {
        exchange_result r = frontend_request(body, s.timeout);
        switch (r.status) {
        case exchange_status::replied:
            break;
        case exchange_status::timed_out: {
            char text[128];
            snprintf(text, sizeof text, "msghub did not answer within %g seconds", s.timeout);
            print_failure(s, text);
            break;
        }
        case exchange_status::not_listening:
            print_failure(s, "msghub does not answer: nothing listens on its front-end port");
            break;
        case exchange_status::failed:
            print_failure(s, "cannot reach msghub: " + r.error);
            break;
        }
        // The result is returned after a failure too, so that the caller can tell the cases apart;
        // the message is already out.
        return r;
    };
}

int no_answer_status(const exchange_result& exchange)
{
    return exchange.status == exchange_status::replied ? exit_ok : exit_no_answer;
}

msghub_answer ask_msghub(session& s, std::string_view body)
{
    msghub_answer answer;
    exchange_result r = msghub_asker(s)(body);
    answer.answered = r.status == exchange_status::replied;
    answer.reply = r.reply;
    answer.nobody_listens = r.status == exchange_status::not_listening;
    answer.exit_status = no_answer_status(r);
    return answer;
}

// A conversion failure and a problem found by field_problem end in the same usage message. That
// message is printed here, so callers return exit_usage without adding their own.
std::optional<std::string> field_operand(std::string_view text, const char* what, size_t limit)
{
    auto latin1 = utf8_to_latin1(text);
    std::string problem =
        latin1 ? field_problem(*latin1, limit) : "has characters the address book cannot hold (it keeps Latin-1)";
    if (problem.empty()) return latin1;
    usage_error(std::string("the ") + what + " '" + std::string(text) + "' " + problem);
    return std::nullopt;
}

int usage_error(const std::string& message)
{
    fprintf(stderr, "smsctl: %s\n(see smsctl --help)\n", message.c_str());
    return exit_usage;
}

int local_failure(session& s, const std::string& message)
{
    print_failure(s, message);
    return exit_local;
}

int refusal(session& s, const std::string& message, const std::string& reply)
{
    print_failure(s, message, reply);
    return exit_refused;
}

int report_change(session& s, const msghub_answer& answer, const std::string& done)
{
    // This test must come first: without an answer the reply says nothing, and the asker has
    // already printed the reason.
    if (!answer.answered) return answer.exit_status;
    if (reply_is_refusal(answer.reply)) {
        // People get the plain words, while the raw reply goes along for the JSON object.
        return refusal(s, "msghub refused: " + reply_in_plain_words(answer.reply), answer.reply);
    }
    // `done` is used in text mode alone; JSON gives msghub's reply instead.
    if (s.json)
        printf("%s\n", json_object().add("ok", true).add("reply", latin1_to_utf8(answer.reply)).str().c_str());
    else
        printf("%s\n", done.c_str());
    return exit_ok;
}

// The reply appears in the message and, with --json, also in its own member. The status is
// exit_local, which keeps this case apart from a refusal.
int unexpected_reply(session& s, const msghub_answer& answer)
{
    print_failure(s, "unexpected reply from msghub: " + latin1_to_utf8(answer.reply), answer.reply);
    return exit_local;
}
