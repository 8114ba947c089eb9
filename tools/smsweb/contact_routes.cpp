// Owns /api/contacts: pages of the book and prefix searches, adding, editing and deleting a contact, the
// CSV import and export.
// May call: tools/smsweb (api_routes, http_replies, hub_channel), tools/frontend_client (book_requests,
// transfer_requests, utf8_text).
#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/route_registrar.h"

#include "tools/frontend_client/transfer_requests.h"
#include "tools/frontend_client/utf8_text.h"

#include <algorithm>

namespace {

// Imports and exports of the whole book take msghub longer than one command.
constexpr double transfer_timeout = 60;
// Serves the address book over HTTP by turning requests into msghub commands. Except for the
// export, which takes no input, a handler first checks what it was sent and answers 400 if that is
// bad. It then talks to msghub inside one with_hub or with_hub_and_files callback, which leaves
// its results in local variables, and the code after the callback turns these into a single reply.
// The results mean something only if the callback ran, so the tests after it have a fixed order.
constexpr long max_page = 20000 / listing_page_size + 1;

json contact_json(const contact_entry& c)
{
    return json{{"name", latin1_to_utf8(c.name)},
                {"number", latin1_to_utf8(c.number)},
                {"description", latin1_to_utf8(c.description)}};
}

json contacts_json(const std::vector<contact_entry>& contacts)
{
    json out = json::array();
    for (const auto& c : contacts)
        out.push_back(contact_json(c));
    return out;
}

void get_contacts(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    field_reader in(req);
    // max_page lets a book of 20000 entries be paged to its end: the division rounds down, and the
    // + 1 covers a last page that is only partly filled.
    long page = in.number("page", 1, max_page, 1);
    std::string prefix = in.field("prefix", name_limit, false);
    if (!in.ok()) return error_reply(res, 400, in.error());
    contact_pages p;
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        // msghub counts a search's matches on its first page only and reports that count on later pages,
        // whoever searched last: a later page asks the first one again, under the same hold of the channel.
        long total = -1;
        if (!prefix.empty() && page > 1) {
            p = contact_page(ask, prefix, 1);
            // This leaves the callback alone, not the handler. p then holds the failed first page,
            // and the code below decides whether that is an empty result or an error.
            if (!p.complete) return;
            total = p.total;
        }
        p = contact_page(ask, prefix, page);
        // If page 1 reports 45 matches, page 3 is answered with total 45 whatever count came with
        // it. A total still at -1 means that no separate first page was asked for, and p keeps its
        // own count.
        if (total >= 0) p.total = total;
    });
    if (!answered) return no_answer_reply(res);
    // A search that finds nothing is refused by msghub; for the API it is an empty page.
    bool no_match = !p.complete && !prefix.empty() && reply_is_refusal(p.last.reply());
    if (!p.complete && !no_match) return listing_failed_reply(res, p.last);
    json_reply(res, 200,
               json{{"total", no_match ? 0 : p.total},
                    {"page", page},
                    {"page_size", listing_page_size},
                    {"contacts", contacts_json(p.contacts)}});
}

void post_contact(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    contact_entry c{in.field("name", name_limit, true), in.field("number", number_limit, true),
                    in.field("description", description_limit, false)};
    std::vector<std::string> groups = in.fields("groups", group_limit);
    if (!in.ok()) return error_reply(res, 400, in.error());
    exchange_result r;
    std::string missing_group;
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        // msghub stores the contact before it finds that a group is missing: ask first.
        if (!groups.empty()) {
            group_listing l = list_groups(ask);
            for (const auto& g : groups)
                if (missing_group.empty() && std::find(l.names.begin(), l.names.end(), g) == l.names.end())
                    missing_group = g;
            if (!missing_group.empty() || !l.complete) return;
        }
        // Sent under the same hold of the channel as the group listing, so no other user of the
        // channel comes between the check and the add.
        r = ask(add_contact_command(c, groups));
    });
    if (!answered) return no_answer_reply(res);
    // After a missing group or a listing that broke off, no add was sent and r was never filled.
    // Both cases are therefore settled before r.reply is read.
    if (!missing_group.empty()) return error_reply(res, 404, "no group named " + latin1_to_utf8(missing_group));
    if (r.status != exchange_status::replied) return error_reply(res, 500, "cannot list the groups");
    if (reply_is_refusal(r.reply)) return refused_reply(res, r.reply);
    json_reply(res, 201, json{{"ok", true}});
}

void put_contact(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto body = json_body(req, res);
    if (!body) return;
    field_reader in(*body);
    contact_key old{in.field("name", name_limit, true), in.field("number", number_limit, true)};
    // A field left out keeps its old value: name "Ann", number "1" and new_number "2" give Ann
    // with number 2. With neither new field, fresh equals old and only the description can change.
    contact_key fresh{in.has("new_name") ? in.field("new_name", name_limit, true) : old.name,
                      in.has("new_number") ? in.field("new_number", number_limit, true) : old.number};
    // Presence is noted apart from the value: a description given as empty clears the stored one,
    // while a missing one must keep it.
    bool keep_description = !in.has("description");
    std::string description = in.field("description", description_limit, false);
    if (!in.ok()) return error_reply(res, 400, in.error());
    bool found = false;
    exchange_result r;
    bool answered = with_hub(state.hub, [&](const frontend_asker& ask) {
        // The edit names every field; what the request leaves out is the contact's own.
        for (const auto& c : contacts_with_number(ask, old.number).contacts)
            if (!found && c.name == old.name && c.number == old.number) {
                // Only the first exact match of name and number counts; a contact that merely
                // shares the number is passed over.
                found = true;
                if (keep_description) description = c.description;
            }
        if (found) r = ask(edit_contact_command(old, fresh, description));
    });
    if (!answered) return no_answer_reply(res);
    // Without a match no edit was sent, so r holds no reply to judge.
    if (!found) return error_reply(res, 404, "no such contact");
    if (reply_is_refusal(r.reply)) return refused_reply(res, r.reply);
    json_reply(res, 200, json{{"ok", true}});
}

void delete_contact(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    field_reader in(req);
    contact_key c{in.field("name", name_limit, true), in.field("number", number_limit, true)};
    if (!in.ok()) return error_reply(res, 400, in.error());
    exchange_result r;
    if (!with_hub(state.hub, [&](const frontend_asker& ask) { r = ask(delete_contacts_command({c})); }))
        return no_answer_reply(res);
    // Tested before the general refusal, because this one reply means 404 here and not 409.
    if (r.reply == "ERROR:Element Not Found") return error_reply(res, 404, "no such contact");
    if (reply_is_refusal(r.reply)) return refused_reply(res, r.reply);
    json_reply(res, 200, json{{"ok", true}});
}

void import_csv(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    auto map = parse_column_map(req.has_param("map") ? req.get_param_value("map") : "1,2,3,4");
    if (!map)
        return error_reply(res, 400,
                           "map takes four columns 0-4 (first name, last name, number, description); the first "
                           "name and the number need a column, and no column serves twice");
    // Converted before the channel is taken, so a file with unfit characters is turned down with
    // nothing imported.
    auto latin1 = csv_as_latin1(req.body);
    if (!latin1) return error_reply(res, 400, "the file holds characters the address book cannot keep (Latin-1 only)");
    import_outcome imported;
    std::optional<long> total;
    bool answered = with_hub_and_files(
        state.hub,
        [&](const frontend_asker& ask) {
            imported = import_contacts(ask, *latin1, *map);
            exchange_result counted;
            // The count is an extra: its exchange is dropped, and if no total comes back the reply
            // carries null while the import still counts as done.
            if (imported.local_error.empty()) total = contact_total(ask, counted);
        },
        transfer_timeout);
    // Comes before the test of `answered`, so a local failure is reported as 500 and not as
    // msghub's silence.
    if (!imported.local_error.empty()) return error_reply(res, 500, imported.local_error);
    if (!answered) return no_answer_reply(res);
    if (!imported.refusal.empty()) return error_reply(res, 409, latin1_to_utf8(imported.refusal));
    if (reply_is_refusal(imported.exchange.reply)) return refused_reply(res, imported.exchange.reply);
    json out{{"ok", true}, {"total", total ? json(*total) : json(nullptr)}};
    // Without counts the three keys are left out altogether, so a client must not read their
    // absence as zero.
    if (imported.counts) {
        out["added"] = imported.counts->added;
        out["skipped"] = imported.counts->skipped;
        out["duplicates"] = imported.counts->duplicates;
    }
    json_reply(res, 200, out);
}

void export_csv(web_state& state, const httplib::Request&, httplib::Response& res)
{
    export_outcome exported;
    if (!with_hub_and_files(
            state.hub, [&](const frontend_asker& ask) { exported = export_contacts(ask); }, transfer_timeout))
        return no_answer_reply(res);
    if (exported.other_reply) return error_reply(res, 500, "unexpected reply from msghub: " + exported.exchange.reply);
    if (!exported.content) return error_reply(res, 500, "cannot read the export");
    res.set_header("Content-Disposition", "attachment; filename=\"contacts.csv\"");
    // The export's content is Latin-1 and is converted to match the charset declared here.
    res.set_content(latin1_to_utf8(*exported.content), "text/csv; charset=utf-8");
}

} // namespace

void add_contact_routes(httplib::Server& server, web_state& state)
{
    route_registrar routes(server, state.routes);
    routes.Get("/api/contacts", with_state(state, get_contacts));
    routes.Post("/api/contacts", with_state(state, post_contact));
    routes.Put("/api/contacts", with_state(state, put_contact));
    routes.Delete("/api/contacts", with_state(state, delete_contact));
    routes.Post("/api/contacts/import", with_state(state, import_csv));
    routes.Get("/api/contacts/export", with_state(state, export_csv));
}
