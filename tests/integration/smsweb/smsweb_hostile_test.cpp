// smsweb under attack, without msghub: clients that trickle their headers or bodies (and too many
// connections from one address) while a signed-in client is served; a burst of wrong sign-ins, which
// gets no more password checks than the limit and never touches sessions or tokens, and the lock-out
// lifted by `smsweb --set-password`; changes with the cookie but without Origin, bodies that are not
// JSON, and requests framed two ways (Content-Length twice, or with Transfer-Encoding).
#include "web_fixture.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;

namespace {

// A raw connection from a chosen loopback address (all of 127/8 is this machine's).
struct raw_client {
    int fd = -1;
    raw_client(int port, const char* from = "127.0.0.1")
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~raw_client()
    {
        if (fd >= 0) close(fd);
    }
    raw_client(const raw_client&) = delete;
    raw_client& operator=(const raw_client&) = delete;

    bool send_text(const std::string& text) const
    {
        return fd >= 0 && send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // True once the server closed its side (end of file or a reset); what came before is dropped.
    bool closed_by_server() const
    {
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) continue;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    // Everything the server sends until it closes (at most `seconds` of real time).
    std::string answer(double seconds = 20) const
    {
        timeval limit{static_cast<time_t>(seconds), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }
};

int status_of(const std::string& answer)
{
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : -1;
}

std::string session_cookie_of(web_runner& web)
{
    auto r = web.client()->Post("/api/session", json{{"password", web_password}}.dump(), "application/json");
    std::string cookie = r ? r->get_header_value("Set-Cookie") : "";
    return cookie.substr(0, cookie.find(';'));
}

} // namespace

TEST(SmswebHostile, ClientsThatTrickleTheirRequestsDoNotHoldUpASignedInClient)
{
    temp_root root; // real seconds: the header deadline is 5 s, longer than each trickle's pauses
    web_runner web;
    auto signed_in = web.signed_in();
    // 200 connections from ten addresses, half sending a header line by line, half a body byte by byte.
    std::vector<std::unique_ptr<raw_client>> slow;
    for (int i = 0; i < 200; ++i) {
        std::string from = "127.0.0." + std::to_string(2 + i / 20);
        slow.push_back(std::make_unique<raw_client>(web.port(), from.c_str()));
        ASSERT_GE(slow.back()->fd, 0);
        ASSERT_TRUE(slow.back()->send_text(i % 2 ? "GET /api/status HTTP/1.1\r\n"
                                                 : "POST /api/session HTTP/1.1\r\nContent-Type: application/json\r\n"
                                                   "Content-Length: 1000\r\n\r\n{"));
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (size_t i = 0; i < slow.size(); ++i)
                slow[i]->send_text(i % 2 ? "X-Slow: 1\r\n" : " ");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    signed_in->set_read_timeout(10, 0);
    // A route that needs the session and no msghub (none runs here; the status route would answer 503).
    auto r = signed_in->Get("/api/session");
    bool all_open = true;
    for (const auto& c : slow)
        all_open = all_open && !c->closed_by_server();
    EXPECT_TRUE(r && r->status == 200);
    // Answered while every slow client still had its connection, not once they were dropped.
    EXPECT_TRUE(all_open);
    // The header and body deadlines are totals: trickling does not keep a connection open.
    EXPECT_TRUE(wait_until(
        [&] {
            for (const auto& c : slow)
                if (!c->closed_by_server()) return false;
            return true;
        },
        60));
    trickling = false;
    trickle.join();
}

TEST(SmswebHostile, OneAddressGetsOnlyItsShareOfConnections)
{
    temp_root root;
    web_runner web;
    std::vector<std::unique_ptr<raw_client>> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(std::make_unique<raw_client>(web.port(), "127.0.0.9"));
    auto refused = [&] {
        int n = 0;
        for (const auto& c : many)
            n += c->closed_by_server();
        return n;
    };
    EXPECT_TRUE(wait_until([&] { return refused() == 8; }, 20)) << refused();
    auto r = web.signed_in()->Get("/api/session");
    EXPECT_TRUE(r && r->status == 200);
}

TEST(SmswebHostile, ABurstOfWrongSignInsGetsFiveChecksAndLocksOutOnlyTheSignIn)
{
    temp_root root;
    web_runner web;
    auto before = web.signed_in();
    web_config config = read_web_config();
    const std::string token = new_secret_token();
    config.tokens.push_back({"script", digest_of(token)});
    ASSERT_EQ(write_web_config(config), "");

    std::atomic<int> checked{0}, locked{0}, other{0};
    std::vector<std::thread> burst;
    for (int i = 0; i < 30; ++i)
        burst.emplace_back([&] {
            auto r = web.client()->Post("/api/session", R"({"password": "guess"})", "application/json");
            int status = r ? r->status : -1;
            (status == 401 ? checked : status == 429 ? locked : other)++;
        });
    for (auto& t : burst)
        t.join();
    EXPECT_EQ(checked, 5);
    EXPECT_EQ(locked, 25);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(web.client()->Post("/api/session", json{{"password", web_password}}.dump(), "application/json")->status,
              429);

    // The session of before and the token go on working, changes included.
    EXPECT_EQ(before->Get("/api/session")->status, 200);
    EXPECT_EQ(before->Post("/api/messages/estimate", R"({"text": "hi"})", "application/json")->status, 200);
    auto script = web.client();
    script->set_bearer_token_auth(token);
    EXPECT_EQ(script->Post("/api/messages/estimate", R"({"text": "hi"})", "application/json")->status, 200);

    // The administrator on the device sets the password again: the lock-out is over at once.
    ASSERT_EQ(run_smsweb(root, {"--set-password"}, "new phrase\n").status, 0);
    EXPECT_EQ(web.client()->Post("/api/session", R"({"password": "new phrase"})", "application/json")->status, 200);
}

TEST(SmswebHostile, AChangeWithTheCookieMustShowItsOriginAndSendJson)
{
    temp_root root;
    web_runner web;
    const std::string cookie = session_cookie_of(web);
    const std::string token = [] {
        web_config config = read_web_config();
        std::string t = new_secret_token();
        config.tokens.push_back({"script", digest_of(t)});
        write_web_config(config);
        return t;
    }();
    struct change_case {
        const char* what;
        httplib::Headers headers;
        const char* content_type;
        int status;
    };
    const std::string own = web.origin();
    const change_case cases[] = {
        {"cookie, own Origin", {{"Cookie", cookie}, {"Origin", own}}, "application/json", 200},
        {"cookie, no Origin", {{"Cookie", cookie}}, "application/json", 403},
        {"cookie, same-origin fetch", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}}, "application/json", 200},
        {"cookie, cross-site fetch", {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}}, "application/json", 403},
        {"cookie, own Origin, cross-site fetch",
         {{"Cookie", cookie}, {"Origin", own}, {"Sec-Fetch-Site", "cross-site"}},
         "application/json",
         403},
        {"token, no Origin", {{"Authorization", "Bearer " + token}}, "application/json", 200},
        {"text/plain", {{"Cookie", cookie}, {"Origin", own}}, "text/plain", 415},
        {"a form", {{"Cookie", cookie}, {"Origin", own}}, "application/x-www-form-urlencoded", 415},
        {"no type", {{"Cookie", cookie}, {"Origin", own}}, "", 415},
        {"JSON with its charset", {{"Cookie", cookie}, {"Origin", own}}, "application/json; charset=utf-8", 200},
        {"token, text/plain", {{"Authorization", "Bearer " + token}}, "text/plain", 415},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        httplib::Request req;
        req.method = "POST";
        req.path = "/api/messages/estimate";
        req.headers = k.headers;
        if (*k.content_type) req.set_header("Content-Type", k.content_type);
        req.body = R"({"text": "hi"})";
        auto r = web.client()->send(req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status);
        EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");
    }
    // The sign-in takes JSON only too.
    EXPECT_EQ(web.client()->Post("/api/session", json{{"password", web_password}}.dump(), "text/plain")->status, 415);
}

TEST(SmswebHostile, ARequestFramedTwoWaysIsRefused)
{
    temp_root root;
    web_runner web;
    const std::string cookie = session_cookie_of(web);
    const std::string head = "POST /api/messages/estimate HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                             "\r\nOrigin: http://127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string body = R"({"text": "hi"})"; // 14 bytes
    struct framing_case {
        const char* what;
        std::string request;
        int status;
    };
    const framing_case cases[] = {
        {"one Content-Length", head + "Content-Length: 14\r\n\r\n" + body, 200},
        {"the same Content-Length twice", head + "Content-Length: 14\r\nContent-Length: 14\r\n\r\n" + body, 400},
        {"two Content-Lengths", head + "Content-Length: 14\r\nContent-Length: 4\r\n\r\n" + body, 400},
        {"a list in Content-Length", head + "Content-Length: 14, 14\r\n\r\n" + body, 400},
        {"Content-Length and chunks",
         head + "Content-Length: 14\r\nTransfer-Encoding: chunked\r\n\r\ne\r\n" + body + "\r\n0\r\n\r\n", 400},
        {"chunks alone", head + "Transfer-Encoding: chunked\r\n\r\ne\r\n" + body + "\r\n0\r\n\r\n", 411},
        {"a bare line feed", head + "Content-Length: 14\n\r\n" + body, 400},
        {"a folded line", head + "Content-Length: 14\r\n folded\r\n\r\n" + body, 400},
        {"a body over 2 MiB announced", head + "Content-Length: 3000000\r\n\r\n", 413},
        {"a header over 16 KiB", head + "X-Big: " + std::string(17000, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        raw_client c(web.port());
        // Each request says it is the last, so its answer ends where the connection does.
        std::string request = k.request;
        request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
        ASSERT_TRUE(c.send_text(request));
        std::string answer = c.answer();
        EXPECT_EQ(status_of(answer), k.status) << answer.substr(0, 200);
        if (k.status != 200) {
            EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << answer.substr(0, 300);
        }
        EXPECT_NE(answer.find("Referrer-Policy: no-referrer"), std::string::npos);
    }
}
