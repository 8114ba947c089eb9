// Intake of "send-sms" requests: the request kinds, the API category requests, the direct path's
// conversion, the record list and the job written from an expanded request.
#include "msghub/jobs/send_intake.h"
#include "msghub/jobs/job_file.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// Follows a send request from its line to the job file. The line is split into kind, path and the
// numbers in the file name; trigger requests then go through api_ProcessTrigs into an action
// buffer, plain and api sends through prepare_direct_send, and an expanded request through
// write_send_job into a job file and a log record. Tests that touch files work below their own
// temp_root, and a refusal is checked by what is left on disk as well as by the result.
TEST(RequestLine, KindAndPath)
{
    struct line_case {
        const char* line;
        request_kind kind;
        const char* path;
        int priority;
    };
    // The path stops before the line break, and the last number of the file name is the priority,
    // so /tmp/r-5-0-1 gives 1. A name without numbers, such as /tmp/t, and a line that is no send
    // request both give 2.
    const line_case cases[] = {
        {"send-sms /tmp/r-0-3", request_kind::send, "/tmp/r-0-3", 3},
        {"send-sms api /tmp/r-5-0-1\r\n", request_kind::api_send, "/tmp/r-5-0-1", 1},
        {"send-sms api2 /tmp/t-5-0-3", request_kind::api_broadcast_trigger, "/tmp/t-5-0-3", 3},
        {"send-sms api3 /tmp/t-6-0-2\n", request_kind::api_action_trigger, "/tmp/t-6-0-2", 2},
        {"send-sms_api2 /tmp/t", request_kind::api_broadcast_trigger, "/tmp/t", 2},
        {"send-sms", request_kind::none, "", 2},
        {"get-sms /tmp/r", request_kind::none, "", 2},
    };
    for (const auto& c : cases) {
        request_line r = parse_request_line(c.line);
        EXPECT_EQ(r.kind, c.kind) << c.line;
        EXPECT_EQ(r.path, c.path) << c.line;
        EXPECT_EQ(r.name.priority, c.priority) << c.line;
    }
}

TEST(PrepareDirectSend, TheRequestFileBecomesItsBinaryForm)
{
    temp_root root;
    // After four leading fields each recipient comes as KEY:length:value: NUMBER:4:1234 takes four
    // characters, GROUP:7:friends seven.
    const std::string text = "bob)|(0)|(2)|(hi)|(NUMBER:4:1234)|(NAME:0:)|(GROUP:7:friends";
    root.write_file("/tmp/r-0-3", text);
    direct_request d = prepare_direct_send("send-sms /tmp/r-0-3\n");
    ASSERT_EQ(d.ok, 1);
    EXPECT_FALSE(d.api_job);
    EXPECT_EQ(root.read_file("/var/run/file_to_mlink"), text);
    // The request file is rewritten in place, so the same path now needs the binary reader, while
    // file_to_mlink keeps the text as it was received.
    request_parse back = read_request_binary(root.read_file("/tmp/r-0-3"));
    ASSERT_EQ(back.error, request_error::none);
    EXPECT_EQ(back.request.user, "bob");
    EXPECT_EQ(back.request.text, "hi");
    EXPECT_EQ(back.request.number, "1234");
    // NAME:0: declares no characters and must come back as an empty string without shifting the
    // GROUP field behind it.
    EXPECT_EQ(back.request.name, "");
    EXPECT_EQ(back.request.group, "friends");
}

TEST(PrepareDirectSend, BadRequestFilesAreRemoved)
{
    temp_root root;
    // The third row declares 20 characters for NUMBER but only two follow; the fourth is a
    // complete request with 5300 spaces behind it. All rows share one root, so each has its own
    // path.
    const struct {
        std::string content;
        const char* path;
    } cases[] = {
        {"u)|(0)|(-1)|(x", "/tmp/a-0-2"},
        {"", "/tmp/b-0-2"},
        {"u)|(0)|(1)|(x)|(NUMBER:20:12", "/tmp/c-0-2"},
        {"u)|(0)|(1)|(x)|(NUMBER:1:1" + std::string(5300, ' '), "/tmp/d-0-2"},
        {"u)|(0)|(1)|(x", "/tmp/e-1-0-7"},
    };
    for (const auto& c : cases) {
        root.write_file(c.path, c.content);
        EXPECT_EQ(prepare_direct_send(std::string("send-sms api ") + c.path).ok, 0) << c.path;
        // A refused request inside /tmp is deleted, unlike the refused paths of the next two
        // tests, which must stay.
        EXPECT_FALSE(root.exists(c.path)) << c.path;
    }
}

TEST(PrepareDirectSend, PathsThatMayNotBeTouchedAreLeftAlone)
{
    temp_root root;
    root.write_file("/var/config/general_conf", "log_level=3\n");
    // The link leads from a valid request name to a configuration file, so following it would read
    // or delete that file. The target goes through root.path as well, which keeps it inside the
    // test root.
    ASSERT_EQ(symlink(root.path("/var/config/general_conf").c_str(), root.path("/tmp/l-0-2").c_str()), 0);
    std::filesystem::create_directories(root.path("/tmp/d-0-2"));
    for (const char* line : {"send-sms /tmp/l-0-2", "send-sms /tmp/d-0-2", "send-sms tmp/x", "send-sms "}) {
        EXPECT_EQ(prepare_direct_send(line).ok, 0) << line;
    }
    // is_symlink looks at the link itself, so this proves that the link was not removed, while the
    // read below proves that its target was not changed.
    EXPECT_TRUE(std::filesystem::is_symlink(root.path("/tmp/l-0-2")));
    EXPECT_TRUE(std::filesystem::is_directory(root.path("/tmp/d-0-2")));
    EXPECT_EQ(root.read_file("/var/config/general_conf"), "log_level=3\n");
    // The refusal has to come before the copy for the modem side is written.
    EXPECT_FALSE(root.exists("/var/run/file_to_mlink"));
}

// A request names a file the front end wrote directly inside /tmp or /var/tmp: a store, a file of
// another directory or of a subdirectory is neither read, nor moved, nor deleted, and the refusal is
// logged.
TEST(RequestIntake, FilesOutsideTheRequestDirectoriesAreLeftAlone)
{
    temp_root root;
    const char* files[] = {"/var/config/trigger_ctrl", "/var/run/keep-1-0-2", "/tmp/sub/req-1-0-2",
                           "/var/tmp/sub/req-1-0-2"};
    // The declared length 4 fits "1234", so the content gives no reason for a refusal and the
    // location alone has to decide.
    const std::string content = "u)|(0)|(1)|(x)|(NUMBER:4:1234";
    for (const char* f : files) {
        std::filesystem::create_directories(std::filesystem::path(root.path(f)).parent_path());
        root.write_file(f, content);
    }
    jobs_state state;
    for (const char* f : files) {
        for (const char* prefix : {"send-sms api2 ", "send-sms api3 "}) {
            api_trigger_request r = api_ProcessTrigs(std::string(prefix) + f, state);
            // handled stays 1 because the line is a trigger request and must not be tried as
            // something else; category 0 says there is nothing to run.
            EXPECT_EQ(r.handled, 1) << prefix << f;
            EXPECT_EQ(r.category, 0) << prefix << f;
        }
        for (const char* prefix : {"send-sms ", "send-sms api "})
            EXPECT_EQ(prepare_direct_send(std::string(prefix) + f).ok, 0) << prefix << f;
        // Read after all four request forms have tried the path, so a change made by any one of
        // them shows up here.
        EXPECT_EQ(root.read_file(f), content) << f;
    }
    EXPECT_FALSE(root.exists("/var/run/file_to_mlink"));
    EXPECT_NE(root.syslog().find("Request path refused, left as it is: [/var/config/trigger_ctrl]"),
              std::string::npos);
}

TEST(ApiProcessTrigs, CategoryRequestsAreReadForTheMessageProcessor)
{
    temp_root root;
    jobs_state state;
    root.write_file("/tmp/t-41-0-3", "api_user)|(1)|(5)|(PROMO)|(");
    api_trigger_request r = api_ProcessTrigs("send-sms api2 /tmp/t-41-0-3", state);
    EXPECT_EQ(r.handled, 1);
    EXPECT_EQ(r.category, 2);
    EXPECT_EQ(r.msg_id, 41u);
    EXPECT_EQ(r.priority, 3);
    // The buffer starts with encoding digit 1 and category digit 2, and the string comparison also
    // demands a zero byte right after them. The text has its fixed place at offset 51.
    EXPECT_STREQ(r.action.data(), "12");
    EXPECT_STREQ(r.action.data() + 51, "PROMO");
    // The user is not part of the action buffer; it reaches later steps through the shared
    // jobs_state.
    EXPECT_EQ(state.job_user, "api_user");
    EXPECT_FALSE(root.exists("/tmp/t-41-0-3"));

    r = api_ProcessTrigs("send-sms api3 /tmp/missing-42-0-2", state);
    EXPECT_EQ(r.handled, 1) << "answered even when the file cannot be opened";
    EXPECT_EQ(r.category, 0);
    // Plain and api sends answer 0, which leaves them to the direct path.
    EXPECT_EQ(api_ProcessTrigs("send-sms api /tmp/x-1-0-2", state).handled, 0);
    EXPECT_EQ(api_ProcessTrigs("send-sms /tmp/x-0-2", state).handled, 0);
}

// The processor reads the action buffer's first two characters as encoding and category: an encoding
// other than 0, 1 or 2 ("-1" would make "-12", "12" category 1) is refused with status 4 and nothing runs.
TEST(ApiProcessTrigs, OnlyTheThreeEncodingsAreTaken)
{
    temp_root root;
    jobs_state state;
    // The status file has a 4-byte head and then 72-byte records, each starting with its message
    // id. Ten records from id 40 cover ids 40 to 49, enough for the nine cases that start at 41.
    std::string status(4 + 72 * 10, '\0');
    uint32_t base = 40;
    std::memcpy(status.data() + 4, &base, 4);
    root.write_file("/var/config/api_stat.st", status);
    // Finds the record by its distance from the first id: id 41 starts at 4 + 72 = 76 and its
    // status word is at 80. The status sits above the low six bits, hence the shift.
    auto status_of = [&](uint32_t id) {
        uint16_t v = 0;
        std::memcpy(&v, root.read_file("/var/config/api_stat.st").data() + 4 + 72 * (id - base) + 4, 2);
        return v >> 6;
    };
    const struct {
        const char* encoding;
        int category; // 0: refused
    } cases[] = {{"0", 3}, {"1", 3}, {"2", 3}, {"-1", 0}, {"12", 0}, {"3", 0}, {"", 0}, {" 1", 0}, {"x", 0}};
    uint32_t id = 41;
    for (const auto& c : cases) {
        // Each case takes the next id, so its status record cannot have been written by an earlier
        // case.
        std::string path = "/tmp/t-" + std::to_string(id) + "-0-2";
        root.write_file(path, std::string("api_user)|(") + c.encoding + ")|(5)|(AE:Bob;1)|(");
        api_trigger_request r = api_ProcessTrigs("send-sms api3 " + path, state);
        EXPECT_EQ(r.handled, 1) << c.encoding;
        EXPECT_EQ(r.category, c.category) << c.encoding;
        EXPECT_FALSE(root.exists(path)) << c.encoding;
        if (c.category != 0) {
            EXPECT_EQ(std::string(r.action.data(), 2), std::string(c.encoding) + "3");
            EXPECT_EQ(status_of(id), 0) << c.encoding;
        } else {
            EXPECT_EQ(status_of(id), api_status_bad_request_file) << c.encoding;
        }
        ++id;
    }
}

TEST(SqlLogList, ElementsAsTheRequestWroteThem)
{
    struct list_case {
        std::optional<std::string> number, name, group;
        const char* list;
    };
    // Elements are taken in the order number, name, group, each with a comma in front. "0" and
    // "any" are dropped, and __ALL__ or __GALL__ ends the list: "555^|^__ALL__^|^" gives
    // ",555,__ALL__" and staff is left out. The last element needs no separator behind it, as g2
    // shows.
    const list_case cases[] = {
        {"111^|^222^|^", std::nullopt, "staff^|^", ",111,222,staff"},
        {std::nullopt, "0^|^Ann^|^333^|^any^|^", std::nullopt, ",Ann,333"},
        {"__ALL__", std::nullopt, "staff^|^", ",__ALL__"},
        {"111^|^", "__GALL__", "staff^|^", ",111,__GALL__"},
        {std::nullopt, std::nullopt, "__GALL__^|^", ",__GALL__"},
        {"555^|^__ALL__^|^", std::nullopt, "staff^|^", ",555,__ALL__"},
        {"", "", "g1^|^g2", ",g1,g2"},
    };
    for (const auto& c : cases) {
        send_request r;
        r.number = c.number;
        r.name = c.name;
        r.group = c.group;
        EXPECT_EQ(sql_log_list(r), c.list);
    }
}

TEST(WriteSendJob, JobFileAndRecordOfAnExpandedRequest)
{
    temp_root root;
    std::string status(4 + 72 * 30, '\0');
    uint32_t base = 1;
    std::memcpy(status.data() + 4, &base, 4);
    root.write_file("/var/config/api_stat.st", status);
    jobs_state state;
    std::vector<std::string> logged;
    job_peers peers;
    peers.to_sql_logger = [&](const std::string& p) { return logged.push_back(p), 1; };

    // The content is never parsed, since the expanded request is passed in directly; the file only
    // has to exist so that its removal can be seen.
    root.write_file("/tmp/r-21-0-3", "binary form");
    send_request req;
    req.user = "carol";
    req.text = "hello";
    req.group = "staff^|^";
    request_line line = parse_request_line("send-sms api /tmp/r-21-0-3");
    expanded_request e = write_send_job(line, req, {{"+1", "+2"}, true}, for_mlink, state, peers);
    ASSERT_TRUE(e.built);
    EXPECT_TRUE(e.api_job && e.unknown_recipient);
    EXPECT_EQ(e.api_msg_id, 21u);
    job_name n = parse_job_name(e.job_file_name, job_name_kind::with_id);
    EXPECT_EQ(n.msg_id, 21u);
    EXPECT_EQ(n.priority, 3);
    EXPECT_EQ(root.read_file(e.job_file_name), job_file_bytes(0, "hello", {"+1", "+2"}));
    EXPECT_FALSE(root.exists("/tmp/r-21-0-3"));
    ASSERT_EQ(logged.size(), 1u);
    sql_log_record expected{",staff", 0, 0, 21, "hello", "carol"};
    EXPECT_EQ(root.read_file(logged[0]), sql_log_record_bytes(expected));
    uint16_t s = 0;
    // Ids start at 1 here, so id 21 is the record at index 20 and its status word is at 4 + 20 *
    // 72 + 4 = 1448.
    std::memcpy(&s, root.read_file("/var/config/api_stat.st").data() + 4 + 20 * 72 + 4, 2);
    EXPECT_EQ(s >> 6, 2);

    // For the LB agent the record's path is handed back through this string instead of going to
    // the logger, so the logged count stays at 1.
    std::string lb_record;
    root.write_file("/tmp/r-0-2", "binary form");
    e = write_send_job(parse_request_line("send-sms /tmp/r-0-2"), req, {{"+1"}, false}, for_lb, state, peers,
                       &lb_record);
    EXPECT_EQ(parse_job_name(e.job_file_name, job_name_kind::without_id).priority, 2);
    EXPECT_EQ(logged.size(), 1u) << "the LB agent's record waits for its report";
    // The second request has no id in its file name, so the record carries message id 0, and
    // remote_id 1 tells it from the first one.
    expected.remote_id = 1;
    expected.msg_id = 0;
    EXPECT_EQ(root.read_file(lb_record), sql_log_record_bytes(expected));
}

} // namespace
