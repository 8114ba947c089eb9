// Owns /api/session: signing in with the password (a session cookie, or 401; 429 while the address is
// locked out or its password checks of the minute are taken), asking whether one is signed in, and
// signing out.
// May call: tools/smsweb (api_routes, access_control, credentials, web_log).
#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/route_registrar.h"

#include "tools/smsweb/web_log.h"

namespace {

std::string session_cookie_value(const std::string& token, long max_age)
{
    return std::string(session_cookie) + "=" + token +
           "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(max_age);
}

} // namespace

void add_session_routes(httplib::Server& server, web_state& state)
{
    route_registrar routes(server, state.routes);
    routes.Post("/api/session", [&state](const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req, res);
        if (!body) return;
        field_reader in(*body);
        std::string password = in.text("password", true);
        if (!in.ok()) return error_reply(res, 400, in.error());
        std::string hash = current_config(state.config).password_hash;
        // One check at a time, each counted before it starts and settled before the next: a burst of
        // sign-ins gets no more checks than the same sign-ins one after another.
        std::lock_guard checking(state.password_check);
        if (!login_begin(state.logins, req.remote_addr, hash))
            return error_reply(res, 429, "too many failed sign-ins; try again in a minute");
        if (!password_matches(hash, password)) {
            login_failed(state.logins, req.remote_addr);
            web_log(3, "failed sign-in from %s", req.remote_addr.c_str());
            return error_reply(res, 401, "wrong password");
        }
        login_succeeded(state.logins, req.remote_addr);
        res.set_header("Set-Cookie",
                       session_cookie_value(open_session(state.sessions), static_cast<long>(session_lifetime)));
        json_reply(res, 200, json{{"ok", true}});
    });
    routes.Get("/api/session", [](const httplib::Request&, httplib::Response& res) {
        json_reply(res, 200, json{{"signed_in", true}});
    });
    routes.Delete("/api/session", [&state](const httplib::Request& req, httplib::Response& res) {
        close_session(state.sessions, session_token_of(req.get_header_value("Cookie")));
        res.set_header("Set-Cookie", session_cookie_value("", 0));
        json_reply(res, 200, json{{"ok", true}});
    });
}
