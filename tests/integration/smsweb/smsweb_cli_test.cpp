// The smsweb program: it refuses to serve without a password and says how to set one, sets it from
// standard input, prints a new token once, serves on its port shifted by the instance's offset (a token
// works as a bearer), and stops on SIGTERM.
#include "web_fixture.h"

#include "support/child_process.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <unistd.h>

TEST(SmswebProgram, SetsThePasswordAndATokenAndServesWithThem)
{
    temp_root root(0.1);
    run_result refused = run_smsweb(root, {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("smsweb --set-password"), std::string::npos) << refused.output;

    EXPECT_EQ(run_smsweb(root, {"--set-password"}, "").status, 2);
    run_result set = run_smsweb(root, {"--set-password"}, "pass phrase\n");
    EXPECT_EQ(set.status, 0) << set.output;
    run_result made = run_smsweb(root, {"--new-token", "ci"});
    ASSERT_EQ(made.status, 0) << made.output;
    std::string token = made.output.substr(0, made.output.find('\n'));
    ASSERT_EQ(token.size(), 64u) << made.output;
    EXPECT_EQ(root.read_file("/var/config/smsweb.conf").find(token), std::string::npos);
    EXPECT_EQ(run_smsweb(root, {"--new-token", "bad name"}).status, 2);
    EXPECT_NE(run_smsweb(root, {"--version"}).output.find("smsweb "), std::string::npos);
    EXPECT_NE(run_smsweb(root, {"--help"}).output.find("--set-password"), std::string::npos);

    child_process server;
    ASSERT_TRUE(server.start(built_program("smsweb"), {"--listen", "127.0.0.1:8080"}, root.dir() + "/smsweb.out"));
    httplib::Client c("127.0.0.1", 8080 + root.port_offset());
    c.set_default_headers({{"Authorization", "Bearer " + token}});
    EXPECT_TRUE(wait_until(
        [&] {
            auto r = c.Get("/api/session");
            return r && r->status == 200;
        },
        30))
        << read_whole_file(root.dir() + "/smsweb.out");
    auto signin = c.Post("/api/session", R"({"password": "pass phrase"})", "application/json");
    ASSERT_TRUE(signin);
    EXPECT_EQ(signin->status, 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    // Neither secret reaches the log.
    std::string log = read_whole_file(root.dir() + "/smsweb.out") + root.syslog();
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("pass phrase"), std::string::npos);
}
