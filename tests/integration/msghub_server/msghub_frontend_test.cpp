// The front end's commands through msghub's real socket: malformed commands, the address book's
// searches, pages, groups, edits and deletions, a trigger text converted to code units, cancelling
// pending jobs, and the push agent's settings with a stand-in agent listening.
#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <string>

namespace {

// Drives a running msghub with text commands and checks three things: the reply, the files or job
// table the command leaves behind, and the log. The fixture seeds the stores in prepare_root, then
// each test sends its commands in a fixed order, because later replies depend on what earlier
// commands stored. Search results do not come in the reply, which only names a response file, so
// that file is read before the next search replaces it. The fields of a command and of a record
// are separated by "^|^".
class MsghubFrontend : public msghub_fixture {
  protected:
    void prepare_root() override
    {
        // With the stores empty, the first trigger a test adds is record 1, the number the edit
        // and delete commands use.
        for (const char* store : {"/var/config/trigger_broadcast", "/var/config/trigger_ctrl",
                                  "/var/config/preconf_sms", "/var/config/authenticate_list"})
            root.write_file(store, "");
        // PushAgentSettings relies on this status: enabling what is already enabled must change
        // nothing.
        root.write_file("/var/config/http_server_conf", "status=enable\n");
        // The cleaner of the API statistics notes the priority it was started with.
        root.write_file("/bin/api_stats_cleanup", "#!/bin/sh\necho \"$1\" >> \"$SMSGW_ROOT/var/run/cleaned\"\n");
        // The script is run as a program, so it needs the execute bit.
        std::filesystem::permissions(root.path("/bin/api_stats_cleanup"), std::filesystem::perms::owner_all);
    }
    // Each command and its reply, in order.
    void expect_replies(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        // EXPECT rather than ASSERT: a wrong reply is reported with its command and the remaining
        // commands still run.
        for (const auto& [command, reply] : cases)
            EXPECT_EQ(frontend.request(command, limit), reply) << command;
    }
    std::string response() const { return root.read_file("/var/run/RESPONSE_FILE"); }
    // Runs a statement on the job database over a connection of its own, beside msghub's, and
    // returns the SQLite result code. For a query giving one number, count receives it; an insert
    // yields no row and leaves count alone.
    int sql(const std::string& statement, int* count = nullptr)
    {
        sqlite3* db = nullptr;
        int rc = sqlite3_open(root.path("/var/Jobs/PendingJobs.db").c_str(), &db);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(
                db, statement.c_str(),
                [](void* out, int, char** values, char**) {
                    if (out) *static_cast<int*>(out) = std::atoi(values[0]);
                    return 0;
                },
                count, nullptr);
        // SQLite wants the handle closed even when opening failed; closing a null one does
        // nothing.
        sqlite3_close(db);
        return rc;
    }
};

// Builds one contact as the response file holds it: the byte count of the text, then the text with
// a separator at both ends. "smith11", "5011", "d" gives 3+7+3+4+3+1+3 = 24, so the record starts
// "24^|^smith11".
std::string contact_record(const std::string& name, const std::string& number, const std::string& description)
{
    std::string text = "^|^" + name + "^|^" + number + "^|^" + description + "^|^";
    return std::to_string(text.size()) + text;
}

TEST_F(MsghubFrontend, MalformedCommands)
{
    expect_replies({{"get-sms", "Invalid String to Parse"},
                    {"foo bar", "ERROR"},
                    {"add-sms phone_book", "Invalid String to Parse"}});
    EXPECT_TRUE(hub.running());
}

TEST_F(MsghubFrontend, ContactsAndGroups)
{
    // 25 contacts, numbered 5001 to 5025, make more than two pages of ten.
    for (int i = 1; i <= 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "smith%02d", i);
        ASSERT_EQ(frontend.request(
                      std::string("add-sms phone_book ") + name + "^|^" + std::to_string(5000 + i) + "^|^d^|^", limit),
                  "SUCCESS");
    }
    // The unknown group Work makes zed's command answer with an error, yet zed is stored and joins
    // Family: the edit and the group listing further down find him.
    expect_replies({
        {"add-sms groups Family^|^", "SUCCESS"},
        {"add-sms phone_book zed^|^1^|^uncle^|^Family^|^Work^|^", "ERROR:Group name doesnot exist"},
        {"add-sms phone_book anna^|^2^|^sister^|^Family^|^", "SUCCESS"},
        {"get-sms phone_book zz^|^1^|^", "ERROR:Search is Unsuccesful."},
        {"get-sms phone_book q^|^1^|^", "ERROR"},
        {"get-sms phone_book smith^|^1^|^", "/var/run/RESPONSE_FILE"},
        {"get-sms phone_book smith^|^11^|^", "/var/run/RESPONSE_FILE"},
    });
    std::string page;
    for (int i = 11; i <= 20; ++i)
        page += contact_record("smith" + std::to_string(i), std::to_string(5000 + i), "d");
    // The trailer carries its own length too: "^|^MAX_ELEMENTS=25" is 3+13+2 = 18 bytes. The
    // number is the count of all matches, not of the ten on this page.
    EXPECT_EQ(response(), page + "18^|^MAX_ELEMENTS=25");

    expect_replies({
        {"add-sms groups All^|^[null]^|^", "SUCCESS"},
        {"edit-sms phone_book zed^|^1^|^zed^|^1^|^favourite uncle^|^", "SUCCESS"},
        {"get-sms group Family^|^1^|^", "/var/run/RESPONSE_FILE"},
    });
    EXPECT_EQ(response(), contact_record("anna", "2", "sister") + contact_record("zed", "1", "favourite uncle") +
                              "17^|^MAX_ELEMENTS=2");
    // The deletion works through its list until a pair fails: anna goes, smith01 has number 5001
    // and not 9, and zed after it stays. That leaves 25 + 2 - 1 = 26 entries.
    expect_replies({
        {"get-sms group All^|^21^|^", "/var/run/RESPONSE_FILE"},
        {"del-sms phone_book anna^|^2^|^smith01^|^9^|^zed^|^1^|^", "ERROR:Element Not Found"},
        {"get-sms total-entries phone_book^|^", "26"},
        {"get-sms group Family^|^1^|^", "/var/run/RESPONSE_FILE"},
    });
    EXPECT_EQ(response(), contact_record("zed", "1", "favourite uncle") + "17^|^MAX_ELEMENTS=1");
}

TEST_F(MsghubFrontend, TriggerTextInCodeUnits)
{
    // The edit names record 1 and replaces it with an enc=0 form, whose text is stored as typed.
    // "ERROR: SUCCESS" is the reply to an edit that worked.
    expect_replies({
        {"add-sms trigger sms enc=4^|^2^|^Go^|^A&#8364;&#66;^|^Family]|[^|^NO^|^[null]]|[^|^", "SUCCESS"},
        {"get-sms trigger sms^|^", "/var/config/trigger_broadcast"},
        {"get-sms total-entries trigger^|^sms^|^", "1"},
        {"edit-sms trigger sms 1^|^enc=0^|^3^|^Go^|^plain^|^Family]|[^|^NO^|^[null]]|[^|^", "ERROR: SUCCESS"},
    });
    // The first stored form is gone; the edit's is there.
    std::string store = root.read_file("/var/config/trigger_broadcast");
    EXPECT_EQ(store.find("004120ac0042"), std::string::npos);
    EXPECT_NE(store.find("^|^enc=0^|^3^|^Go^|^plain^|^"), std::string::npos);
    // Emptying the store first lets the whole file be compared with a single record below.
    ASSERT_EQ(frontend.request("del-sms trigger sms 1^|^", limit), "SUCCESS");
    ASSERT_EQ(frontend.request("add-sms trigger sms enc=4^|^2^|^Go^|^A&#8364;&#66;^|^F]|[^|^NO^|^[null]]|[^|^", limit),
              "SUCCESS");
    // With enc=4 both keyword and text become four hex digits per code unit: "Go" is 0047 006f,
    // and A, &#8364; and &#66; are 0041, 20ac and 0042. The leading 65 is the length of everything
    // after it.
    EXPECT_EQ(root.read_file("/var/config/trigger_broadcast"),
              "65^|^enc=4^|^2^|^0047006f^|^004120ac0042^|^F]|[^|^NO^|^[null]]|[^|^");
}

TEST_F(MsghubFrontend, CancelPendingJobs)
{
    // Two rows share priority 2, so cancelling that priority must remove both and leave the rows
    // of 1 and 3.
    for (int priority : {1, 2, 2, 3})
        ASSERT_EQ(sql("insert into job_table values ('send-sms /var/tmp/r', 0, " + std::to_string(priority) +
                      ", '2026-01-01 00:00:00', 'data')"),
                  SQLITE_OK);
    expect_replies({{"sms-jobs-cancel -1", "ERROR"}, {"sms-jobs-cancel 2", "SUCCESS"}});
    int rows = -1, of_two = -1;
    ASSERT_EQ(sql("select count(*) from job_table", &rows), SQLITE_OK);
    ASSERT_EQ(sql("select count(*) from job_table where priority = 2", &of_two), SQLITE_OK);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(of_two, 0);
    // The first line of the statistics is the number of jobs still stored, here 4 - 2.
    EXPECT_EQ(root.read_file("/var/run/job_stats_file").substr(0, 2), "2\n");
    // Both cleaners ran, in whatever order they finished.
    EXPECT_TRUE(wait_until(
        [&] {
            // The refused -1 starts a cleaner as well, and the two processes append independently,
            // so either order is right.
            std::string cleaned = root.read_file("/var/run/cleaned");
            return cleaned == "-1\n2\n" || cleaned == "2\n-1\n";
        },
        limit))
        << root.read_file("/var/run/cleaned");
}

TEST_F(MsghubFrontend, PushAgentSettings)
{
    unix_logger_standin agent{root, "/var/run/UNIXSOCKETHTTP"};
    // Start-up may already have sent notices, so only growth from here on counts.
    size_t notices = inbox_logger.datagrams().size();
    expect_replies({
        {"set-sms-http set-sms-status enable ", "SUCCESS"},
        {"set-sms-http set-sms-timer 30 ", "SUCCESS"},
    });
    ASSERT_TRUE(agent.wait_for_count(1, limit));
    // The datagram has two spaces after the command name and ends with a NUL, which has to be
    // appended explicitly because a string literal would lose it.
    EXPECT_EQ(agent.datagrams()[0], std::string("set-sms-timer  30^|^") + std::string(1, '\0'));
    EXPECT_EQ(root.read_file("/var/config/http_server_conf"), "status=enable\ntimeout=30\n");
    // The status did not change: no notice to the inbox logger, no agent started.
    EXPECT_EQ(inbox_logger.datagrams().size(), notices);
    EXPECT_EQ(log_count("Starting Http-Client"), 1); // the start-up's
    EXPECT_FALSE(logged("Parse_Cgi"));
}

} // namespace
