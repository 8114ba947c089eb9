// Owns /api/messages: a send (the request file and "send-sms", as smsctl send makes them), the estimate
// of a text's encoding and parts, and an API job's status record.
// May call: tools/smsweb (api_routes, http_replies, hub_channel), tools/frontend_client (send_requests,
// sms_encoding, status_record, utf8_text).
#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/route_registrar.h"

#include "tools/frontend_client/frontend_query.h"
#include "tools/frontend_client/recipient_check.h"
#include "tools/frontend_client/send_requests.h"
#include "tools/frontend_client/status_record.h"
#include "tools/frontend_client/utf8_text.h"

namespace {

// Holds the keys that post_message and estimate have in common; each adds its own to the object
// returned. An enctype other than enctype_gsm7 is named "ucs2".
json encoding_json(const sms_encoding_choice& c)
{
    return json{
        {"parts", c.parts}, {"encoding", c.enctype == enctype_gsm7 ? "gsm7" : "ucs2"}, {"characters", c.characters}};
}

// Gives back the first entry that is not a dialable number, as it was typed, so the error can
// quote it. An empty list gives nullopt, so a send to names or groups alone passes.
std::optional<std::string> undialable(const std::vector<std::string>& typed)
{
    for (const auto& t : typed)
        if (!dialable_number(t)) return t;
    return std::nullopt;
}

// 404 {"error": ..., "unknown": {"names": [...], "groups": [...]}}.
void unknown_recipients_reply(httplib::Response& res, const unknown_recipients& u)
{
    // Both start as arrays, so a list with nothing unknown is sent as [] and not null. The names
    // are Latin-1 and JSON text is UTF-8, hence the conversion of each.
    json names = json::array(), groups = json::array();
    for (const auto& n : u.names)
        names.push_back(latin1_to_utf8(n));
    for (const auto& g : u.groups)
        groups.push_back(latin1_to_utf8(g));
    json_reply(res, 404,
               json{{"error", "nothing sent: " + latin1_to_utf8(unknown_recipients_text(u))},
                    {"unknown", json{{"names", names}, {"groups", groups}}}});
}

// Checks all that can be checked without msghub first, then looks up names and submits inside one
// with_hub call, and turns the outcome into a reply only after that call has ended.
void post_message(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    std::vector<std::string> typed = in.fields("to", number_limit);
    send_order request;
    request.names = in.fields("names", name_limit);
    request.groups = in.fields("groups", group_limit);
    request.all_contacts = in.flag("all");
    std::string text = in.text("text", true);
    long priority = in.number("priority", 1, 3, 2);
    // 0 lies outside the accepted range and so marks a send without an id. The upper bound is the
    // largest 32-bit unsigned value, which keeps the cast to unsigned below lossless.
    long api_id = in.number("api_id", 1, 4294967295L, 0);
    if (!in.ok()) return error_reply(res, 400, in.error());
    if (auto bad = undialable(typed))
        return error_reply(res, 400, "\"" + latin1_to_utf8(*bad) + "\" is not a phone number");
    // The dereference relies on undialable having passed the whole list just above.
    for (const auto& t : typed)
        request.numbers.push_back(*dialable_number(t));
    auto code_points = utf8_decode(text);
    if (!code_points) return error_reply(res, 400, "the text is not valid UTF-8");
    // Runs once the recipients are filled in, because it takes the order as a whole. A problem
    // found here ends the request before msghub is asked anything.
    prepared_send prepared = prepare_send(request, *code_points, false);
    if (!prepared.problem.empty()) return error_reply(res, 400, prepared.problem);

    // Both live outside the lambda, which fills them by reference. When it returns early, sent
    // keeps its default state.
    send_outcome sent;
    unknown_recipients unknown;
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        // Every name and group is looked up first: a send that names someone the book does not hold is
        // refused whole, before its request file exists.
        if (!request.names.empty() || !request.groups.empty()) {
            unknown = find_unknown_recipients(ask, request.names, request.groups);
            if (!unknown.complete || unknown.any()) return;
        }
        sent = submit_send(ask, request, static_cast<unsigned>(api_id), static_cast<int>(priority));
    });
    // The order of these checks matters: after a failed lookup sent was never filled, so the
    // lookup's result has to be judged before device_path and the reply are read.
    if (!answered) return no_answer_reply(res);
    if (unknown.any()) return unknown_recipients_reply(res, unknown);
    // Without names or groups no lookup ran, and unknown.complete then says nothing about the
    // send.
    bool named = !request.names.empty() || !request.groups.empty();
    if (named && !unknown.complete) return listing_failed_reply(res, unknown.last);
    if (sent.device_path.empty()) return error_reply(res, 500, sent.write_error);
    if (reply_is_refusal(sent.exchange.reply)) return refused_reply(res, sent.exchange.reply);
    json out = encoding_json(prepared.choice);
    out["queued"] = sent.queued();
    if (api_id != 0) out["id"] = api_id;
    json_reply(res, 202, out);
}

void estimate(const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    std::string text = in.text("text", false);
    if (!in.ok()) return error_reply(res, 400, in.error());
    auto code_points = utf8_decode(text);
    if (!code_points) return error_reply(res, 400, "the text is not valid UTF-8");
    sms_settings settings = read_sms_settings();
    sms_encoding_choice c = choose_sms_encoding(*code_points, settings, false);
    json out = encoding_json(c);
    // The limit depends on the total units as well as the encoding. For UCS2, a limit of 280 hex
    // digits is reported as 70 characters.
    long per_part = sms_units_per_part(c.enctype, c.units, settings);
    // UCS2 is counted in hex digits, four to a character.
    out["per_part"] = c.enctype == enctype_ucs2 ? per_part / 4 : per_part;
    json_reply(res, 200, out);
}

void message_status(const httplib::Request& req, httplib::Response& res)
{
    const std::string& digits = req.matches[1];
    // The length test comes first, so stoul sees at most ten digits, which fit a 64-bit unsigned
    // long. 4294967295 passes, 4294967296 gets the 404. The route's pattern admits digits only.
    if (digits.size() > 10 || std::stoul(digits) > 4294967295UL) return error_reply(res, 404, "no such message id");
    api_status_result r = read_api_status(static_cast<uint32_t>(std::stoul(digits)));
    if (r.lookup != status_lookup::found) return error_reply(res, 404, "no status record for message " + digits);
    json_reply(res, 200,
               json{{"id", r.record.msg_id},
                    {"status", r.record.status},
                    {"status_text", api_status_text(r.record.status)},
                    {"time", api_status_time(r.record)}});
}

} // namespace

// The lambda keeps a reference to state, so state must outlive the server's use of the handler.
// The other two handlers need no state and are registered as they are.
void add_message_routes(httplib::Server& server, web_state& state)
{
    route_registrar routes(server, state.routes);
    routes.Post("/api/messages",
                [&state](const httplib::Request& req, httplib::Response& res) { post_message(state, req, res); });
    routes.Post("/api/messages/estimate", estimate);
    routes.Get(R"(/api/messages/(\d+))", message_status);
}
