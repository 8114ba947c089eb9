// Owns /api/triggers: the four stores read at once, adding a broadcast trigger, a preconfigured message
// or an authorised sender, setting an action trigger's keyword, and deleting by position or pair.
// May call: tools/smsweb (api_routes, http_replies, hub_channel), tools/frontend_client (trigger_requests,
// book_requests).
#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/route_registrar.h"

#include "tools/frontend_client/trigger_requests.h"

namespace {

// Takes name, number, name, number in one flat list. A last name without a number is dropped: five
// strings give two pairs. An empty list gives [].
json pairs_json(const std::vector<std::string>& flat)
{
    json out = json::array();
    for (size_t i = 0; i + 1 < flat.size(); i += 2)
        out.push_back(json{{"name", flat[i]}, {"number", flat[i + 1]}});
    return out;
}

// Turns one stored record into JSON by its store's word; a word other than the three tested is
// taken as a sender. Only broadcast and preconf carry a position, being the kinds that
// delete_trigger deletes by position.
json record_json(const std::string& word, const std::vector<std::string>& fields, long position)
{
    if (word == "broadcast") {
        broadcast_record r = decode_broadcast_record(fields);
        // Accepts exactly one character from 1 to 3: "2" gives 2, while "" and "10" give 0, which
        // is sent as null.
        long priority =
            r.priority.size() == 1 && r.priority[0] >= '1' && r.priority[0] <= '3' ? r.priority[0] - '0' : 0;
        return json{{"position", position},
                    {"keyword", r.keyword},
                    {"text", r.text},
                    {"groups", r.groups},
                    {"priority", priority ? json(priority) : json(nullptr)},
                    {"senders", pairs_json(r.senders)}};
    }
    if (word == "action") {
        action_record r = decode_action_record(fields);
        return json{{"action", r.action}, {"keyword", r.keyword}, {"auth", r.auth == "YES"}};
    }
    if (word == "preconf") {
        preconf_record r = decode_preconf_record(fields);
        return json{{"position", position}, {"text", r.text}, {"groups", r.groups}};
    }
    sender_record r = decode_sender_record(fields);
    return json{{"name", r.name}, {"number", r.number}};
}

// Reads the stores within one with_hub call. If msghub does not answer, what was gathered so far
// is dropped and only the error goes out.
void get_triggers(web_state& state, const httplib::Request&, httplib::Response& res)
{
    json out = json::object();
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        for (const auto& kind : trigger_store_kinds()) {
            store_listing l = read_trigger_store(ask, kind);
            // A store that cannot be read is not shown as empty.
            if (!l.read) {
                // null marks the unreadable store, where an empty one gives []. The loop goes on,
                // so the other stores are still shown.
                out[kind.word] = nullptr;
                continue;
            }
            json records = json::array();
            // The position is worked out before the record is added, so the first gets 1. It is a
            // place in this listing and not a stored id.
            for (const auto& r : l.records)
                records.push_back(record_json(kind.word, r, static_cast<long>(records.size()) + 1));
            out[kind.word] = records;
        }
    });
    if (!answered) return no_answer_reply(res);
    json_reply(res, 200, out);
}

// Group names for a trigger list field: Latin-1, within the limit, without "]|[".
std::optional<std::string> group_list(field_reader& in, httplib::Response& res)
{
    // Errors from the reader are left in it for the caller to check. Only the "]|[" case is
    // answered here, so a caller that gets nullopt must return without a second reply.
    std::vector<std::string> groups = in.fields("groups", group_limit);
    for (const auto& g : groups)
        if (g.find("]|[") != std::string::npos) {
            error_reply(res, 400, "a group name may not hold \"]|[\"");
            return std::nullopt;
        }
    return trigger_group_list(groups);
}

void post_broadcast(web_state& state, field_reader& in, httplib::Response& res)
{
    std::string keyword = in.text("keyword", true), text = in.text("text", true);
    long priority = in.number("priority", 1, 3, 2);
    std::vector<contact_key> senders = in.contacts("senders");
    bool has_groups = in.has("groups");
    auto groups = group_list(in, res);
    if (!groups) return;
    // Asked only while the reader is content, so that a malformed field gets its own message
    // below. An empty "groups" array is recognised by comparing with the encoding of no groups.
    if (in.ok() && (!has_groups || *groups == trigger_group_list({})))
        return error_reply(res, 400, "a broadcast trigger needs at least one group");
    if (!in.ok()) return error_reply(res, 400, in.error());
    auto encoded = encode_trigger(keyword, text);
    if (!encoded) return error_reply(res, 400, "the keyword and the text may not hold \"^|^\"");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& s : senders)
        pairs.emplace_back(s.name, s.number);
    change_reply(state, res, broadcast_trigger_command(*encoded, std::to_string(priority), *groups, pairs), 201);
}

// Unlike a broadcast trigger, a preconfigured message may come without groups. It has no keyword,
// so "-" is passed in the keyword's place.
void post_preconf(web_state& state, field_reader& in, httplib::Response& res)
{
    std::string text = in.text("text", true);
    auto groups = group_list(in, res);
    if (!groups) return;
    if (!in.ok()) return error_reply(res, 400, in.error());
    auto encoded = encode_trigger("-", text);
    if (!encoded) return error_reply(res, 400, "the text may not hold \"^|^\"");
    change_reply(state, res, preconf_command(*encoded, *groups), 201);
}

// Does not go through change_reply, because the outcome has to be checked against the stored list
// as well as msghub's reply.
void post_sender(web_state& state, field_reader& in, httplib::Response& res)
{
    std::string name = in.field("name", name_limit, true), number = in.field("number", number_limit, true);
    if (!in.ok()) return error_reply(res, 400, in.error());
    exchange_result r;
    bool stored = false;
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        r = ask(sender_command(true, name, number));
        stored = sender_stored(name, number);
    });
    if (!answered) return no_answer_reply(res);
    // Comes before the test of stored, so that a refusal is reported in msghub's words and not as
    // a full list.
    if (reply_is_refusal(r.reply)) return refused_reply(res, r.reply);
    // msghub answers "SUCCESS" whether or not the sender went in (the list holds at most 20).
    if (!stored) return error_reply(res, 409, "msghub did not store the sender (at most 20 are kept)");
    json_reply(res, 201, json{{"ok", true}});
}

// Reads "kind" first and passes the same reader on, so each kind asks only for the fields it
// needs.
void post_trigger(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    std::string kind = in.text("kind", true);
    if (!in.ok()) return error_reply(res, 400, in.error());
    if (kind == "broadcast") return post_broadcast(state, in, res);
    if (kind == "preconf") return post_preconf(state, in, res);
    if (kind == "sender") return post_sender(state, in, res);
    error_reply(res, 400, "\"kind\" is broadcast, preconf or sender");
}

void put_trigger(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    std::string kind = in.text("kind", true), action = in.text("action", true), keyword = in.text("keyword", true);
    bool auth = in.flag("auth");
    if (!in.ok()) return error_reply(res, 400, in.error());
    if (kind != "action")
        return error_reply(res, 400, "only action triggers are changed in place (\"kind\": \"action\")");
    // The action is checked against the known ones before it goes into a command.
    if (!is_trigger_action(action))
        return error_reply(res, 400, "\"action\" is one of ADDENTRY, ADDGROUP, ADDPRECONFSMS, DELENTRY, DELGROUP");
    // Only the keyword is set, so "-" is passed in the text's place.
    auto encoded = encode_trigger(keyword, "-");
    if (!encoded) return error_reply(res, 400, "the keyword may not hold \"^|^\"");
    change_reply(state, res, action_trigger_command(*encoded, action, auth), 200);
}

// Reads from the request itself and not from a JSON body: the values are query parameters. A
// sender is named by name and number, the other two kinds by position.
void delete_trigger(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    field_reader in(req);
    std::string kind = in.text("kind", true);
    if (!in.ok()) return error_reply(res, 400, in.error());
    if (kind == "sender") {
        std::string name = in.field("name", name_limit, true), number = in.field("number", number_limit, true);
        if (!in.ok()) return error_reply(res, 400, in.error());
        return change_reply(state, res, sender_command(false, name, number), 200);
    }
    if (kind != "broadcast" && kind != "preconf")
        return error_reply(res, 400, "\"kind\" is broadcast, preconf or sender");
    // 0 is outside the range and so stands for a position that was not given. The test of in.ok()
    // keeps the "missing" message away from a value that was given but unusable.
    long position = in.number("position", 1, 9999, 0);
    if (in.ok() && position == 0) return error_reply(res, 400, "missing parameter \"position\"");
    if (!in.ok()) return error_reply(res, 400, in.error());
    // The command has its own names for the stores: "sms" for broadcast triggers and "preconf_sms"
    // for preconfigured messages.
    change_reply(state, res, delete_stored_command(kind == "broadcast" ? "sms" : "preconf_sms", position), 200);
}

} // namespace

// One path is registered four times, which works because cpp-httplib keeps the handlers of each
// method apart.
void add_trigger_routes(httplib::Server& server, web_state& state)
{
    route_registrar routes(server, state.routes);
    routes.Get("/api/triggers", with_state(state, get_triggers));
    routes.Post("/api/triggers", with_state(state, post_trigger));
    routes.Put("/api/triggers", with_state(state, put_trigger));
    routes.Delete("/api/triggers", with_state(state, delete_trigger));
}
