// smsweb's guards, without msghub (they answer before it is asked): every route but the sign-in and the
// console's files needs a session or token, the session cookie's attributes, foreign origins on
// changes, the sign-in lock-out, and URLs that try to leave the fixed routes.
#include "web_fixture.h"

#include "support/temp_root.h"
#include "tools/smsweb/openapi.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

httplib::Result request(httplib::Client& c, const std::string& method, const std::string& path,
                        const httplib::Headers& headers = {}, const std::string& body = "")
{
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    if (!body.empty()) req.set_header("Content-Type", "application/json");
    return c.send(req);
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TEST(SmswebSecurity, NoRouteButTheSignInAndTheConsoleAnswersWithoutASession)
{
    temp_root root;
    web_runner web;
    auto c = web.client();
    const httplib::Headers forged[] = {{},
                                       {{"Cookie", "smsweb_session=0000"}},
                                       {{"Authorization", "Bearer " + std::string(64, 'a')}},
                                       {{"Authorization", "Basic Y29ycmVjdCBob3JzZQ=="}}};
    int walked = 0;
    for (const auto& [path, methods] : openapi_document()["paths"].items())
        for (const auto& [method, operation] : methods.items()) {
            bool open = operation.contains("security") && operation["security"].empty();
            std::string target = path == "/api/messages/{id}" ? "/api/messages/1" : path;
            for (const auto& headers : forged) {
                auto r = request(*c, upper(method), target, headers, open ? "{\"password\": \"guess\"}" : "{}");
                ASSERT_TRUE(r) << method << " " << target;
                // The open pages (the console's files, the API's description) hold no secret.
                if (open && method == "get") {
                    EXPECT_EQ(r->status, 200) << method << " " << target;
                    continue;
                }
                EXPECT_EQ(r->status, 401) << method << " " << target;
                EXPECT_TRUE(body_json(r)["error"].is_string());
            }
            ++walked;
        }
    EXPECT_GE(walked, 20);
    for (const char* file : {"/", "/app.js", "/app.css"}) {
        auto r = c->Get(file);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << file;
        EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "default-src 'self'");
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY");
    }
}

TEST(SmswebSecurity, TheSessionCookieIsHttpOnlyAndStrictAndSigningOutEndsIt)
{
    temp_root root;
    web_runner web;
    auto c = web.client();
    auto r = c->Post("/api/session", json{{"password", web_password}}.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    std::string cookie = r->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie.rfind("smsweb_session=", 0), 0u) << cookie;
    for (const char* attribute : {"; HttpOnly", "; SameSite=Strict", "; Path=/"})
        EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");

    httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}, {"Origin", web.origin()}};
    EXPECT_EQ(request(*c, "GET", "/api/session", session)->status, 200);
    // Another session's token does not open this one.
    auto second = web.signed_in();
    EXPECT_EQ(request(*c, "DELETE", "/api/session", session)->status, 200);
    EXPECT_EQ(request(*c, "GET", "/api/session", session)->status, 401);
    EXPECT_EQ(second->Get("/api/session")->status, 200);
}

TEST(SmswebSecurity, AChangeFromAForeignOriginIsRefused)
{
    temp_root root;
    web_runner web;
    auto c = web.signed_in();
    struct origin_case {
        const char* method;
        std::string origin;
        bool refused;
    };
    const origin_case cases[] = {
        {"POST", "http://evil.example", true},
        {"PUT", "http://evil.example", true},
        {"DELETE", "null", true},
        {"POST", "https://127.0.0.1:" + std::to_string(web.port()), true},
        {"POST", web.origin(), false},
        {"GET", "http://evil.example", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " " + k.origin);
        auto r = request(*c, k.method, "/api/groups?name=x", {{"Origin", k.origin}}, "{}");
        ASSERT_TRUE(r);
        if (k.refused) {
            EXPECT_EQ(r->status, 403);
        } else {
            EXPECT_NE(r->status, 403);
        }
        EXPECT_TRUE(body_json(r)["error"].is_string());
    }
    // The sign-in is a change too: a foreign page cannot sign anybody in.
    auto signin = request(*web.client(), "POST", "/api/session", {{"Origin", "http://evil.example"}},
                          json{{"password", web_password}}.dump());
    EXPECT_EQ(signin->status, 403);
}

TEST(SmswebSecurity, FiveFailedSignInsLockTheAddressOutForAMinute)
{
    // The minute lasts 6 s of real time: five password checks fit in it even on a loaded machine.
    temp_root root(0.1);
    web_runner web;
    auto c = web.client();
    auto sign_in = [&](const char* password) {
        auto r = c->Post("/api/session", json{{"password", password}}.dump(), "application/json");
        return r ? r->status : -1;
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sign_in("wrong"), 401) << i;
    // Locked: even the right password is refused now.
    EXPECT_EQ(sign_in(web_password), 429);
    EXPECT_TRUE(wait_until([&] { return sign_in(web_password) == 200; }, 30));
    // A success clears the count: four more failures do not lock.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sign_in("wrong"), 401);
    EXPECT_EQ(sign_in(web_password), 200);
}

TEST(SmswebSecurity, AUrlThatLeavesTheFixedRoutesIsNotFound)
{
    temp_root root;
    web_runner web;
    auto c = web.signed_in();
    for (const char* target :
         {"/api/../api/status", "/api/%2e%2e/status", "/api/%2E%2E/status", "/%2e%2e/%2e%2e/etc/passwd",
          "/api/contacts%2fexport", "/app.js/..", "/..%5capp.js", "/api//status", "//api/status", "/api/status/.",
          "/app.js%00.html", "/api/contacts/../status", "/index.html", "/../etc/passwd"}) {
        auto r = request(*c, "GET", target);
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, 404) << target;
        EXPECT_TRUE(body_json(r)["error"].is_string()) << target;
    }
    // The same request on its plain path reaches its handler (which finds no msghub here).
    EXPECT_EQ(request(*c, "GET", "/api/status")->status, 503);
}
