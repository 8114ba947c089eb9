// smsweb's JSON API against the real gateway (msghub, mlink, modemsim): a send reaches the modem, the
// address book is the same seen through the API and through smsctl, triggers, import and export, the
// status figures, and the JSON errors with their status codes.
#include "integration/e2e/e2e_fixture.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using nlohmann::json;

namespace {

// Drives smsweb's HTTP API with a signed-in client and checks what each request did on the far
// side: in the simulated modem's outbox, in smsctl's output, in the syslog or in a later GET.
// Tests built on the fixture run against a live gateway, which must be up before the web server
// starts and must outlive it. The two plain tests at the end make only a temp_root and a web
// server, so one sees the answers without msghub and the other an estimate that needs no gateway.
// Sends are answered before delivery, so those tests wait for the effect instead of reading it at
// once.
class SmswebApi : public e2e_fixture {
  protected:
    // Runs the base's preparation first and then adds the stores and the trigger file. The record
    // is written behind its own length in decimal: it is 33 characters long, so the file begins
    // "33^|^enc=0". Taking the length from record.size() keeps the two in step when the record is
    // edited.
    void prepare_root() override
    {
        e2e_fixture::prepare_root();
        install_empty_stores();
        // An installation comes with one record per action; a change sets its keyword.
        const std::string record = "^|^enc=0^|^ADD^|^ADDENTRY^|^NO^|^";
        root.write_file("/var/config/trigger_ctrl", std::to_string(record.size()) + record);
    }
    // Starts the gateway, then the web server, then signs in. The web server's limit is given in
    // scaled seconds: 10 / 0.02 is 500, which at a scale of 0.02 lasts ten real seconds. A changed
    // root scale needs a changed divisor here.
    void SetUp() override
    {
        e2e_fixture::SetUp();
        // A fatal assertion in the base's SetUp leaves only that function, so without this check
        // the web server would be started on a gateway that did not come up.
        if (HasFatalFailure()) return;
        // msghub runs at the root's time scale; each exchange may take ten real seconds.
        web = std::make_unique<web_runner>(10 / 0.02);
        api = web->signed_in();
    }
    // Takes things down in the reverse order of SetUp: the client before the server it talks to,
    // and both before the gateway. GoogleTest calls this after a failed SetUp too; the two
    // pointers are then null and reset() does nothing.
    void TearDown() override
    {
        api.reset();
        web.reset();
        e2e_fixture::TearDown();
    }
    // The result converts to false when no HTTP answer came, which is why tests that go on to read
    // the body assert it first.
    httplib::Result post(const std::string& path, const json& body)
    {
        return api->Post(path.c_str(), body.dump(), "application/json");
    }
    httplib::Result put(const std::string& path, const json& body)
    {
        return api->Put(path.c_str(), body.dump(), "application/json");
    }
    // Uses EXPECT because GoogleTest's fatal assertions work only in functions returning void. A
    // wrong status is therefore recorded as a failure, but the calling test carries on with
    // whatever body_json makes of the answer.
    json get_json(const std::string& path)
    {
        auto r = api->Get(path.c_str());
        EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no answer");
        return body_json(r);
    }

    // Counts outbox lines, not messages: the comparison adds 0 or 1 for each line. The send test
    // waits for as many lines as the message has parts, so its 161-character text needs two.
    int deliveries_to(const std::string& number) const
    {
        int n = 0;
        for (const std::string& line : sim.outbox_lines())
            n += json_string_field(line, "to") == number;
        return n;
    }

    std::unique_ptr<web_runner> web;
    // Declared after the server so that it is destroyed before it, as members go in reverse order
    // of declaration.
    std::unique_ptr<httplib::Client> api;
};

} // namespace

TEST_F(SmswebApi, SendReachesTheModemAndAnApiJobHasItsStatus)
{
    struct send_case {
        json body;
        const char* encoding;
        int parts;
        const char* number;
    };
    // The first number is typed with a space and dashes and must arrive at the modem without them.
    // The last text is one character over the 160 that fit a single 7-bit message, so it takes two
    // parts.
    const send_case cases[] = {
        {{{"to", {"+1 555-000-1001"}}, {"text", "Hello from the web"}}, "gsm7", 1, "+15550001001"},
        {{{"to", {"+15550001002"}}, {"text", "Grüße"}, {"priority", 3}}, "ucs2", 1, "+15550001002"},
        {{{"to", {"+15550001003"}}, {"text", std::string(161, 'a')}, {"api_id", 7}}, "gsm7", 2, "+15550001003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto r = post("/api/messages", c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 202) << r->body;
        json answer = body_json(r);
        EXPECT_EQ(answer["encoding"], c.encoding);
        EXPECT_EQ(answer["parts"], c.parts);
        // The answer carries an id exactly when the request brought an api_id; of the three cases
        // only the last does.
        EXPECT_EQ(answer.contains("id"), c.body.contains("api_id"));
        EXPECT_TRUE(wait_until([&] { return deliveries_to(c.number) >= c.parts; }, limit)) << c.number;
    }
    // Waits for the job's outcome before asking the API, as the status read below is the final one
    // and would be racy right after the 202.
    EXPECT_EQ(wait_outcome(7), 0);
    json status = get_json("/api/messages/7");
    EXPECT_EQ(status["id"], 7);
    EXPECT_EQ(status["status"], 0);
    EXPECT_EQ(status["status_text"], "done");
    EXPECT_EQ(status["time"].get<std::string>().size(), 19u);
}

TEST_F(SmswebApi, ASendNamingWhatTheBookLacksIsRefusedWhole)
{
    ASSERT_EQ(post("/api/contacts", {{"name", "Ann Lee"}, {"number", "+15551230001"}})->status, 201);
    // In nlohmann's brace lists a list of name and value pairs becomes an object, so the extra
    // pair of braces around the member makes an array holding one object.
    ASSERT_EQ(post("/api/groups", {{"name", "Office"}, {"members", {{{"name", "Ann Lee"}, {"number", "+15551230001"}}}}})
                  ->status,
              201);
    auto r = post("/api/messages", {{"names", {"ann lee", "Nobody"}},
                                    {"groups", {"office", "Nope"}},
                                    {"text", "refused whole"},
                                    {"api_id", 9}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << r->body;
    json answer = body_json(r);
    // Only the missing names come back. "ann lee" and "office" are not among them although they
    // were stored as "Ann Lee" and "Office", so the lookup ignores case.
    EXPECT_EQ(answer["unknown"], (json{{"names", {"Nobody"}}, {"groups", {"Nope"}}}));
    EXPECT_NE(answer["error"].get<std::string>().find("Nobody"), std::string::npos);
    EXPECT_EQ(api_status(9), untouched) << "nothing reached msghub";

    // The same through smsctl; then a group that exists but holds nobody goes through and msghub warns.
    program_result refused = smsctl({"send", "--group", "NoSuchGroup", "--name", "No Such", "hello"});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("no contact named No Such; no group named NoSuchGroup"), std::string::npos);
    // Deleting the contact empties the group but leaves the group itself, which is what the next
    // send relies on. The plus sign is written %2B because a bare one in a query can be read as a
    // space.
    ASSERT_EQ(api->Delete("/api/contacts?name=Ann%20Lee&number=%2B15551230001")->status, 200);
    EXPECT_EQ(post("/api/messages", {{"groups", {"Office"}}, {"text", "to an empty group"}})->status, 202);
    EXPECT_TRUE(wait_until([&] { return root.syslog().find("warning: ") != std::string::npos &&
                                        root.syslog().find("reaches nobody") != std::string::npos; },
                           limit))
        << root.syslog();
    // Read after the warning has shown up, so msghub has dealt with the message by then and a zero
    // means more than that it was still on its way.
    EXPECT_EQ(deliveries_to("+15551230001"), 0);
}

TEST_F(SmswebApi, TheAddressBookIsTheSameThroughSmsctl)
{
    // Made through the API, seen through smsctl.
    ASSERT_EQ(post("/api/contacts", {{"name", "Ann Lee"}, {"number", "+15551230001"}, {"description", "désk"}})->status,
              201);
    ASSERT_EQ(
        post("/api/groups", {{"name", "Family"}, {"members", {{{"name", "Ann Lee"}, {"number", "+15551230001"}}}}})
            ->status,
        201);
    std::string members = smsctl_ok({"groups", "members", "Family"});
    EXPECT_NE(members.find("Ann Lee"), std::string::npos) << members;
    EXPECT_NE(smsctl_ok({"contacts", "list"}).find("désk"), std::string::npos);

    // Made through smsctl, seen through the API.
    smsctl_ok({"contacts", "add", "Bob Ray", "+15551230002", "--group", "Family"});
    // Twelve contacts beside Ann and Bob make 14, so with ten to a page the second page holds
    // four. The first of them, Zed 100 with +15551241000, is used again in the partial change
    // below.
    for (int i = 0; i < 12; ++i)
        smsctl_ok({"contacts", "add", "Zed " + std::to_string(100 + i), "+1555124" + std::to_string(1000 + i)});
    json page = get_json("/api/contacts?page=2");
    EXPECT_EQ(page["total"], 14);
    EXPECT_EQ(page["page_size"], 10);
    EXPECT_EQ(page["contacts"].size(), 4u);
    // A later page of a search reports the search's own total, whatever was searched in between.
    get_json("/api/contacts?prefix=Bo");
    json later = get_json("/api/contacts?prefix=Ze&page=2");
    EXPECT_EQ(later["total"], 12);
    EXPECT_EQ(later["contacts"].size(), 2u);
    json found = get_json("/api/contacts?prefix=Bo");
    ASSERT_EQ(found["contacts"].size(), 1u);
    EXPECT_EQ(found["contacts"][0], (json{{"name", "Bob Ray"}, {"number", "+15551230002"}, {"description", ""}}));
    EXPECT_EQ(get_json("/api/contacts?prefix=Qq")["total"], 0);
    EXPECT_EQ(get_json("/api/groups/members?group=Family")["members"].size(), 2u);
    // A partial change says which members it changed.
    auto partial = put("/api/groups/members", {{"group", "Family"},
                                               {"add", {{{"name", "Zed 100"}, {"number", "+15551241000"}},
                                                        {{"name", "Nobody"}, {"number", "+1"}}}}});
    ASSERT_TRUE(partial);
    // A partly successful change still answers 200; the failure is told by "ok" being false and by
    // the lists of added and missing members. The group grows from two members to three.
    EXPECT_EQ(partial->status, 200) << partial->body;
    json told = body_json(partial);
    EXPECT_EQ(told["ok"], false);
    EXPECT_EQ(told["added"], (json::array({{{"name", "Zed 100"}, {"number", "+15551241000"}}})));
    EXPECT_EQ(told["not_found"], (json::array({{{"name", "Nobody"}, {"number", "+1"}}})));
    EXPECT_EQ(get_json("/api/groups/members?group=Family")["members"].size(), 3u);

    // An edit keeps what it does not name; a deletion is gone for smsctl too.
    ASSERT_EQ(put("/api/contacts", {{"name", "Ann Lee"}, {"number", "+15551230001"}, {"new_name", "Ann Berg"}})->status,
              200);
    EXPECT_NE(smsctl_ok({"contacts", "find", "Ann"}).find("désk"), std::string::npos);
    ASSERT_EQ(api->Delete("/api/contacts?name=Bob%20Ray&number=%2B15551230002")->status, 200);
    EXPECT_EQ(smsctl({"contacts", "find", "Bob"}).status, 1);
    ASSERT_EQ(put("/api/groups", {{"name", "Family"}, {"new_name", "Kin"}})->status, 200);
    EXPECT_EQ(get_json("/api/groups")["groups"], (json::array({{{"name", "Kin"}}})));
    ASSERT_EQ(api->Delete("/api/groups?name=Kin")->status, 200);
    EXPECT_NE(smsctl_ok({"groups", "list"}).find("0 groups"), std::string::npos);
}

// Eight threads ask for 15 listings each, and a listing counts as right only if it is complete and
// belongs to the prefix that was asked for.
TEST_F(SmswebApi, RequestsAtTheSameTimeEachGetTheirOwnListing)
{
    // msghub answers every listing through one response file: without taking turns, one request would
    // read another's listing.
    const std::vector<std::string> prefixes{"Ann", "Bob", "Cid", "Dan"};
    // Incremented before use, so the twelve contacts get distinct numbers ending in 11 to 22.
    int number = 0;
    for (const auto& p : prefixes)
        for (int i = 0; i < 3; ++i)
            smsctl_ok({"contacts", "add", p + " " + std::to_string(i), "+155520000" + std::to_string(10 + ++number)});
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0}, done{0};
    for (size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // A client per thread, so that the requests really overlap instead of queueing on one
            // connection.
            auto c = web->signed_in();
            for (int i = 0; i < 15; ++i) {
                // Neighbouring threads start on different prefixes: in the first round thread 0
                // asks for "Ann" while thread 1 asks for "Bob". Had all asked for the same one, a
                // swapped listing would go unnoticed.
                const std::string& p = prefixes[(t + static_cast<size_t>(i)) % prefixes.size()];
                json page = body_json(c->Get(("/api/contacts?prefix=" + p).c_str()));
                // The count is needed beside the name check, since an empty listing would pass the
                // loop below without a single comparison.
                bool right = page["contacts"].size() == 3;
                for (const auto& contact : page["contacts"])
                    right = right && contact["name"].get<std::string>().rfind(p, 0) == 0;
                wrong += !right;
                ++done;
            }
        });
    for (auto& t : threads)
        t.join();
    // Shows that all 120 requests were judged; without it, zero wrong ones could also mean that
    // few were made.
    EXPECT_EQ(done, 8 * 15);
    EXPECT_EQ(wrong, 0);
}

TEST_F(SmswebApi, TriggersImportAndExport)
{
    ASSERT_EQ(post("/api/groups", {{"name", "News"}, {"all", true}})->status, 201);
    ASSERT_EQ(
        post("/api/triggers", {{"kind", "broadcast"}, {"keyword", "NEWS"}, {"text", "Heute €"}, {"groups", {"News"}}})
            ->status,
        201);
    ASSERT_EQ(post("/api/triggers", {{"kind", "sender"}, {"name", "Ann"}, {"number", "+15551230001"}})->status, 201);
    // An update and not a POST, because the ADDENTRY record already exists from prepare_root and
    // only its keyword changes.
    ASSERT_EQ(put("/api/triggers", {{"kind", "action"}, {"action", "ADDENTRY"}, {"keyword", "JOIN"}})->status, 200);
    json triggers = get_json("/api/triggers");
    ASSERT_EQ(triggers["broadcast"].size(), 1u);
    EXPECT_EQ(triggers["broadcast"][0]["keyword"], "NEWS");
    EXPECT_EQ(triggers["broadcast"][0]["text"], "Heute €");
    EXPECT_EQ(triggers["broadcast"][0]["groups"], json::array({"News"}));
    EXPECT_EQ(triggers["senders"], (json::array({{{"name", "Ann"}, {"number", "+15551230001"}}})));
    bool join_set = false;
    for (const auto& a : triggers["action"])
        join_set = join_set || (a["action"] == "ADDENTRY" && a["keyword"] == "JOIN");
    EXPECT_TRUE(join_set) << triggers.dump();
    EXPECT_NE(smsctl_ok({"triggers", "list"}).find("NEWS"), std::string::npos);
    // Positions count from 1, so this removes the sole broadcast trigger.
    ASSERT_EQ(api->Delete("/api/triggers?kind=broadcast&position=1")->status, 200);
    EXPECT_EQ(get_json("/api/triggers")["broadcast"].size(), 0u);

    auto imported = api->Post("/api/contacts/import?map=1,2,3,4",
                              "Jörg,Meier,+15557770001,Köln\nEve,Ng,+15557770002,\n", "text/csv");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->status, 200) << imported->body;
    EXPECT_EQ(body_json(imported)["total"], 2);
    EXPECT_EQ(body_json(imported)["added"], 2);
    EXPECT_EQ(body_json(imported)["skipped"], 0);
    EXPECT_EQ(body_json(imported)["duplicates"], 0);
    // The first row is complete, yet the empty number in the second refuses the file as a whole,
    // and the error names the line counted from 1.
    auto refused = api->Post("/api/contacts/import", "Ann,Lee,+1,d\nBo,Li,,d\n", "text/csv");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(body_json(refused)["error"], "line 2: the mobile number is empty; nothing was imported");
    auto exported = api->Get("/api/contacts/export");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->status, 200);
    EXPECT_EQ(exported->get_header_value("Content-Disposition"), "attachment; filename=\"contacts.csv\"");
    EXPECT_NE(exported->body.find("Köln"), std::string::npos) << exported->body;
    EXPECT_NE(exported->body.find("+15557770002"), std::string::npos);
}

TEST_F(SmswebApi, StatusShowsWhatTheGatewayKeepsAndNullForTheRest)
{
    json status = get_json("/api/status");
    EXPECT_EQ(status["modem"]["ready"], true);
    for (const char* p : {"1", "2", "3"})
        EXPECT_EQ(status["pending"][p], 0) << p;
    // Null says that the figure is not kept, which a 0 would hide; the pending counts above are
    // real zeros.
    EXPECT_TRUE(status["counters"]["failed"].is_null());
    EXPECT_TRUE(status["counters"]["received"].is_null());
    EXPECT_EQ(status["triggers_run"]["broadcast"], 0);
}

TEST_F(SmswebApi, EveryErrorIsJsonWithItsStatus)
{
    ASSERT_EQ(post("/api/contacts", {{"name", "Ann Lee"}, {"number", "+15551230001"}})->status, 201);
    struct error_case {
        const char* method;
        std::string path, body;
        int status;
    };
    // The 409 depends on the contact added just above. "A^|^B" contains the separator used in the
    // stored records, and a line break in a name is refused as well. The last body is one byte
    // over 2 MiB. A recipient given as a plain string instead of a list is an error, not a list of
    // one.
    const error_case cases[] = {
        {"POST", "/api/messages", "{not json", 400},
        {"POST", "/api/messages", "[1]", 400},
        {"POST", "/api/messages", R"({"to": ["+1555"]})", 400},
        {"POST", "/api/messages", R"({"text": "no recipient"})", 400},
        {"POST", "/api/messages", R"({"to": ["call me"], "text": "x"})", 400},
        {"POST", "/api/messages", R"({"to": ["+1555"], "text": "x", "priority": 4})", 400},
        {"POST", "/api/messages", R"({"to": "+1555", "text": "x"})", 400},
        {"POST", "/api/messages", "{\"text\": \"" + std::string(70000, 'a') + "\"}", 413},
        {"POST", "/api/contacts", R"({"name": "Ann Lee", "number": "+15551230001"})", 409},
        {"POST", "/api/contacts", R"({"name": "Ωmega", "number": "1"})", 400},
        {"POST", "/api/contacts", R"({"name": "A^|^B", "number": "1"})", 400},
        {"POST", "/api/contacts", R"({"name": "Ann\nLee", "number": "1"})", 400},
        {"POST", "/api/contacts", R"({"name": "Ann", "number": "1", "groups": ["Nowhere"]})", 404},
        {"PUT", "/api/contacts", R"({"name": "Nobody", "number": "0"})", 404},
        {"DELETE", "/api/contacts?name=Nobody&number=0", "", 404},
        {"DELETE", "/api/groups?name=Nowhere", "", 404},
        {"GET", "/api/groups/members?group=Nowhere", "", 404},
        {"GET", "/api/messages/4242", "", 404},
        {"GET", "/api/nothing", "", 404},
        {"GET", "/api/contacts?page=0", "", 400},
        {"POST", "/api/triggers", R"({"kind": "rumour"})", 400},
        {"POST", "/api/contacts/import?map=9,9,9,9", "a,b,1,d\n", 400},
        {"POST", "/api/contacts/import", std::string(2 * 1024 * 1024 + 1, 'a'), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 60));
        // Built by hand since the method varies by case; the query string travels inside the path.
        // The import cases go out labelled as JSON too and must still give their 400 and 413.
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.body = c.body;
        if (!c.body.empty()) req.set_header("Content-Type", "application/json");
        auto r = api->send(req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        json body = body_json(r);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << r->body;
    }
    // A refusal is said in plain words; msghub's own text stays beside it.
    auto duplicate = post("/api/contacts", {{"name", "Ann Lee"}, {"number", "+15551230001"}});
    ASSERT_TRUE(duplicate);
    // Compares the whole object, so the reply has to match msghub's text to the letter, spelling
    // included.
    EXPECT_EQ(body_json(duplicate), (json{{"error", "that contact exists already"}, {"reply", "ERROR:Duplicates exits already"}}));
}

// No gateway is started here, only an empty root and the web server. Signing in still works, and
// the requests that need msghub answer 503 with a JSON error.
TEST(SmswebWithoutMsghub, AnswersServiceUnavailable)
{
    temp_root root;
    web_runner web;
    auto api = web.signed_in();
    for (const char* path : {"/api/contacts", "/api/groups", "/api/triggers"}) {
        auto r = api->Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503) << path;
        EXPECT_EQ(body_json(r)["error"], "msghub does not answer");
    }
    auto sent = api->Post("/api/messages", R"({"to": ["+1555"], "text": "x"})", "application/json");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 503);
    // Nobody took the request file, so none is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(root.path("/tmp")));
    // The figures come from files, but without msghub they would describe a gateway that is not running.
    auto status = api->Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 503);
    EXPECT_EQ(body_json(status)["error"], "msghub does not answer");
}

TEST(SmswebEstimate, CountsPartsAsTheModemDaemonWillSendThem)
{
    temp_root root;
    web_runner web;
    auto api = web.signed_in();
    struct estimate_case {
        std::string text;
        const char* encoding;
        int parts, characters, per_part;
    };
    // A part holds less once the text is split: 160 characters alone but 154 in a series, and 70
    // against 64 for ucs2. So 161 letters need two parts, and 71 letters with one "ü" make 72
    // characters, also two. "Grüße" counts as 5 characters although it is 7 bytes in UTF-8.
    const estimate_case cases[] = {
        {"hello", "gsm7", 1, 5, 160},
        {std::string(161, 'a'), "gsm7", 2, 161, 154},
        {"Grüße", "ucs2", 1, 5, 70},
        {std::string(71, 'a') + "ü", "ucs2", 2, 72, 64},
    };
    for (const auto& c : cases) {
        auto r = api->Post("/api/messages/estimate", json{{"text", c.text}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(
            body_json(r),
            (json{
                {"encoding", c.encoding}, {"parts", c.parts}, {"characters", c.characters}, {"per_part", c.per_part}}))
            << c.text;
    }
}
