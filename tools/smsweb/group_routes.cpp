// Owns /api/groups: the group names, a group's members, creating, renaming and deleting a group, and
// adding and removing members.
// May call: tools/smsweb (api_routes, http_replies, hub_channel), tools/frontend_client (book_requests,
// utf8_text).
#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/route_registrar.h"

#include "tools/frontend_client/member_change.h"

#include "tools/frontend_client/utf8_text.h"

#include <algorithm>

namespace {

// msghub's replies when the group named does not exist.
bool names_no_group(const std::string& reply)
{
    // The whole reply is compared in msghub's own spelling; correcting a letter here would make
    // put_group miss the case.
    return reply == "ERROR:Group Doesnot Exist" || reply == "ERROR:Search is Insucessfull";
}

bool listed(const group_listing& l, const std::string& name)
{
    // An exact match of Latin-1 bytes, case included. Both sides must still be in the book's
    // encoding, so this comes before any latin1_to_utf8.
    return std::find(l.names.begin(), l.names.end(), name) != l.names.end();
}

void get_groups(web_state& state, const httplib::Request&, httplib::Response& res)
{
    group_listing l;
    // False means an exchange went unanswered, and whatever the listing holds by then is dropped.
    // A listing that was answered but did not finish is a different failure, told by `complete` on
    // the next line.
    if (!with_hub(state.hub, [&](const frontend_asker& ask) { l = list_groups(ask); })) return no_answer_reply(res);
    if (!l.complete) return listing_failed_reply(res, l.last);
    json groups = json::array();
    for (const auto& n : l.names)
        groups.push_back(json{{"name", latin1_to_utf8(n)}});
    // The total is never below the number of names sent: a reported total of 3 with 5 names listed
    // gives 5.
    json_reply(res, 200,
               json{{"groups", groups}, {"total", std::max<long>(l.total, static_cast<long>(l.names.size()))}});
}

void get_members(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    field_reader in(req);
    std::string group = in.field("group", group_limit, true);
    if (!in.ok()) return error_reply(res, 400, in.error());
    contact_pages p;
    if (!with_hub(state.hub, [&](const frontend_asker& ask) { p = list_group_members(ask, group); }))
        return no_answer_reply(res);
    // A group that does not exist is answered "SUCCESS" with no listing.
    if (!p.complete && p.last.reply() == "SUCCESS") return error_reply(res, 404, "no such group");
    // Comes after the 404 test, because a missing group also leaves the listing incomplete and
    // would otherwise be reported as a failed listing.
    if (!p.complete) return listing_failed_reply(res, p.last);
    json members = json::array();
    for (const auto& c : p.contacts)
        members.push_back(json{{"name", latin1_to_utf8(c.name)},
                               {"number", latin1_to_utf8(c.number)},
                               {"description", latin1_to_utf8(c.description)}});
    json_reply(res, 200, json{{"group", latin1_to_utf8(group)}, {"members", members}, {"total", p.total}});
}

void post_group(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    std::string name = in.field("name", group_limit, true);
    std::vector<contact_key> members = in.contacts("members");
    bool all = in.flag("all");
    // Tested only while the fields are good: after a failed read `members` may hold just the items
    // before the bad one, and the reader's own error says more than this message.
    if (in.ok() && all && !members.empty())
        return error_reply(res, 400, "\"all\" puts every contact in; name no members with it");
    if (!in.ok()) return error_reply(res, 400, in.error());
    change_reply(state, res, create_group_command(name, members, all), 201);
}

void put_group(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    std::string name = in.field("name", group_limit, true), new_name = in.field("new_name", group_limit, true);
    if (!in.ok()) return error_reply(res, 400, in.error());
    exchange_result r;
    // The asker works only inside this callback, since it uses locks and flags that live as long
    // as with_hub runs; the result is therefore carried out through `r`.
    if (!with_hub(state.hub, [&](const frontend_asker& ask) { r = ask(rename_group_command(name, new_name)); }))
        return no_answer_reply(res);
    // Tested before the general refusal, so that a missing group is answered 404 and not as a
    // refused change.
    if (names_no_group(r.reply)) return error_reply(res, 404, "no such group");
    if (reply_is_refusal(r.reply)) return refused_reply(res, r.reply);
    json_reply(res, 200, json{{"ok", true}});
}

void put_members(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    std::string group = in.field("group", group_limit, true);
    std::vector<contact_key> add = in.contacts("add"), remove = in.contacts("remove");
    // A list that failed to parse can also come back empty, so this message is given only when the
    // reader has no error; otherwise the next line reports the real problem.
    if (in.ok() && add.empty() && remove.empty()) return error_reply(res, 400, "name members to \"add\" or \"remove\"");
    if (!in.ok()) return error_reply(res, 400, in.error());
    // msghub changes the members it can and answers one refusal for the rest: the group's members
    // before and after each change tell which were changed.
    member_change joined, left;
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        if (!add.empty()) joined = change_group_members(ask, true, group, add);
        // The removal runs only after an addition that completed, or when none was asked for.
        // `joined` is untouched when `add` is empty, so its `complete` flag says nothing then and
        // must not be consulted.
        if (!remove.empty() && !joined.no_group && (add.empty() || joined.complete))
            left = change_group_members(ask, false, group, remove);
    });
    if (!answered) return no_answer_reply(res);
    // Either half can discover that the group is missing. This goes before the completeness test,
    // which would otherwise report the same case as a failed listing.
    if (joined.no_group || left.no_group) return error_reply(res, 404, "no such group");
    // Only a half that was asked for can fail. `joined` is looked at first: when it did not
    // complete, the removal was skipped, and the reason to report is in `joined.last`, not in the
    // untouched `left`.
    for (const member_change* c : {&joined, &left})
        if (!c->complete && (c == &joined ? !add.empty() : !remove.empty())) return listing_failed_reply(res, c->last);
    auto members_json = [](const std::vector<contact_key>& members) {
        json out = json::array();
        for (const auto& m : members)
            out.push_back(json{{"name", latin1_to_utf8(m.name)}, {"number", latin1_to_utf8(m.number)}});
        return out;
    };
    // Adding someone who is already a member does not spoil "ok", since the wanted state holds.
    // Removing someone who is not a member does: add A (already in) and remove B (not in) gives ok
    // false, with A in "already_members" and B in "not_members".
    bool whole = joined.not_found.empty() && left.not_found.empty() && left.unchanged.empty();
    json_reply(res, 200,
               json{{"ok", whole},
                    {"added", members_json(joined.changed)},
                    {"not_found", members_json(joined.not_found)},
                    {"already_members", members_json(joined.unchanged)},
                    {"removed", members_json(left.changed)},
                    {"not_members", members_json(left.not_found)},
                    {"still_members", members_json(left.unchanged)}});
}

void delete_group(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    field_reader in(req);
    std::string name = in.field("name", group_limit, true);
    if (!in.ok()) return error_reply(res, 400, in.error());
    bool existed = false, kept = false;
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        // msghub answers "ERROR" to every group deletion, done or not: the group list says what happened.
        existed = listed(list_groups(ask), name);
        // Leaves only the callback, not the handler. No deletion is sent, `existed` stays false
        // and the request ends as 404.
        if (!existed) return;
        ask(delete_groups_command({name}));
        group_listing after = list_groups(ask);
        // A second listing that did not finish cannot prove the group is gone, so it counts as
        // kept and gives 409, not a success.
        kept = !after.complete || listed(after, name);
    });
    // Must precede the two flags: after an unanswered exchange they rest on listings that never
    // arrived.
    if (!answered) return no_answer_reply(res);
    if (!existed) return error_reply(res, 404, "no such group");
    if (kept) return error_reply(res, 409, "msghub kept the group");
    json_reply(res, 200, json{{"ok", true}});
}

} // namespace

// The HTTP method tells the operations on a path apart: PUT on /api/groups renames a group, while
// PUT on /api/groups/members adds and removes in one request. The GET of members and the DELETE
// take their names from the query, POST and PUT from a JSON body.
void add_group_routes(httplib::Server& server, web_state& state)
{
    route_registrar routes(server, state.routes);
    routes.Get("/api/groups", with_state(state, get_groups));
    routes.Post("/api/groups", with_state(state, post_group));
    routes.Put("/api/groups", with_state(state, put_group));
    routes.Delete("/api/groups", with_state(state, delete_group));
    routes.Get("/api/groups/members", with_state(state, get_members));
    routes.Put("/api/groups/members", with_state(state, put_members));
}
