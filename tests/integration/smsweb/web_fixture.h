// Owns smsweb running inside a test: the server of smsweb_core on a free loopback port of its own
// thread, with the password set in the test's root, and clients signed in or not; and the built smsweb
// program run to its end.
// May call: tools/smsweb (web_server, web_state, web_config, credentials), cpp-httplib, nlohmann-json,
// GoogleTest.
#pragma once

#include "support/child_process.h"
#include "support/temp_root.h"
#include "tools/smsweb/credentials.h"
#include "tools/smsweb/web_config.h"
#include "tools/smsweb/web_server.h"
#include "tools/smsweb/web_state.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char* web_password = "correct horse";

class web_runner {
  public:
    // Sets the password in the current instance root and starts serving; `hub_timeout` is each
    // exchange's time-out with msghub (scaled seconds).
    explicit web_runner(double hub_timeout = 10)
    {
        EXPECT_TRUE(credentials_init());
        web_config config = read_web_config();
        config.password_hash = hash_password(web_password);
        EXPECT_EQ(write_web_config(config), "");
        state_.hub.timeout = hub_timeout;
        server_ = make_web_server(state_);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        EXPECT_TRUE(port_ > 0);
    }
    ~web_runner()
    {
        server_->stop();
        thread_.join();
    }
    web_runner(const web_runner&) = delete;
    web_runner& operator=(const web_runner&) = delete;

    int port() const { return port_; }
    const web_state& state() const { return state_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::unique_ptr<httplib::Client> client() const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
        c->set_read_timeout(120, 0);
        return c;
    }
    // A client carrying a session cookie of a fresh sign-in, and the Origin a page of the server sends.
    std::unique_ptr<httplib::Client> signed_in() const
    {
        auto c = client();
        auto r = c->Post("/api/session", nlohmann::json{{"password", web_password}}.dump(), "application/json");
        EXPECT_TRUE(r && r->status == 200);
        std::string cookie = r ? r->get_header_value("Set-Cookie") : "";
        c->set_default_headers({{"Cookie", cookie.substr(0, cookie.find(';'))}, {"Origin", origin()}});
        return c;
    }

  private:
    web_state state_;
    std::unique_ptr<web_server> server_;
    int port_ = -1;
    std::thread thread_;
};

// The body of a response as JSON (discarded when it is none).
inline nlohmann::json body_json(const httplib::Result& r)
{
    return nlohmann::json::parse(r ? r->body : std::string("-"), nullptr, false);
}

struct run_result {
    int status = -1;
    std::string output; // standard output and error
};

// Runs the built smsweb to its end with `input` on its standard input.
inline run_result run_smsweb(const temp_root& root, const std::vector<std::string>& args, const std::string& input = "")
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
