// The smsweb program: it refuses to serve without a password and says how to set one, sets it from
// standard input, prints a new token once, serves on its port shifted by the instance's offset (a token
// works as a bearer), and stops on SIGTERM.
#include "support/child_process.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct run_result {
    int status = -1;
    std::string output; // standard output and error
};

// Runs the built smsweb to its end with `input` on its standard input.
run_result run_smsweb(const temp_root& root, const std::vector<std::string>& args, const std::string& input = "")
{
    std::string out = root.dir() + "/smsweb.run.out";
    int in[2];
    if (pipe(in) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in[0], 0);
        dup2(fd, 1);
        dup2(fd, 2);
        close(in[1]);
        std::string program = built_program("smsweb");
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copy(args);
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "write";
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_whole_file(out)};
}

} // namespace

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
