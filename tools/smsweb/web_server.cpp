// Owns the HTTP server and its guards (see web_server.h).
#include "tools/smsweb/web_server.h"

#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/http_replies.h"
#include "tools/smsweb/web_log.h"

#include <algorithm>
#include <cctype>

namespace {

bool is_public(const httplib::Request& req)
{
    if (req.method == "POST") return req.path == "/api/session";
    if (req.method == "GET" || req.method == "HEAD")
        return req.path == "/" || req.path == "/app.js" || req.path == "/app.css" || req.path == "/api/openapi.json";
    return false;
}

bool is_change(const std::string& method)
{
    return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

std::string bearer_token(const httplib::Request& req)
{
    const std::string header = req.get_header_value("Authorization");
    const std::string scheme = "Bearer ";
    return header.compare(0, scheme.size(), scheme) == 0 ? header.substr(scheme.size()) : "";
}

// The browser names the page's origin; a page of this server is "http://" and the Host it asked for.
bool origin_is_own(const httplib::Request& req)
{
    if (!req.has_header("Origin")) return true;
    return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
}

void set_security_headers(const httplib::Request& req, httplib::Response& res)
{
    res.set_header("Content-Security-Policy", "default-src 'self'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    if (req.path.rfind("/api", 0) == 0) res.set_header("Cache-Control", "no-store");
}

httplib::Server::HandlerResponse guard(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    using handled = httplib::Server::HandlerResponse;
    set_security_headers(req, res);
    if (!path_is_plain(req.target)) {
        error_reply(res, 404, "not found");
        return handled::Handled;
    }
    if (is_change(req.method) && !origin_is_own(req)) {
        error_reply(res, 403, "cross-origin changes are refused");
        return handled::Handled;
    }
    if (!is_public(req) && !session_valid(state.sessions, request_session_token(req)) &&
        !bearer_valid(state.config, bearer_token(req))) {
        error_reply(res, 401, "sign in first (session cookie or bearer token)");
        return handled::Handled;
    }
    // Body sizes are checked once the body is read: httplib reads and drops one over the CSV limit (so the
    // client still gets its 413), and a JSON body over its own limit is refused by json_body.
    return handled::Unhandled;
}

} // namespace

std::string request_session_token(const httplib::Request& req)
{
    const std::string cookies = req.get_header_value("Cookie");
    const std::string name = std::string(session_cookie) + "=";
    size_t at = 0;
    while (at < cookies.size()) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';'))
            ++at;
        size_t end = cookies.find(';', at);
        if (end == std::string::npos) end = cookies.size();
        if (cookies.compare(at, name.size(), name) == 0)
            return cookies.substr(at + name.size(), end - at - name.size());
        at = end;
    }
    return "";
}

bool path_is_plain(const std::string& target)
{
    std::string path = target.substr(0, target.find('?'));
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* bad : {"..", "%2e", "%2f", "%5c", "\\", "//", "%00"})
        if (lower.find(bad) != std::string::npos) return false;
    return !path.empty() && path[0] == '/';
}

std::unique_ptr<httplib::Server> make_web_server(web_state& state)
{
    auto server = std::make_unique<httplib::Server>();
    server->set_payload_max_length(csv_body_limit);
    // Headers and body go out in separate writes; without this a keep-alive client waits out the
    // delayed acknowledgement of the first before it sees the second.
    server->set_tcp_nodelay(true);
    server->set_pre_routing_handler(
        [&state](const httplib::Request& req, httplib::Response& res) { return guard(state, req, res); });
    // Every failure answers JSON: httplib's own (no route, a body over the limit) get the message here.
    server->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        error_reply(res, res.status, status_message(res.status));
        return httplib::Server::HandlerResponse::Handled;
    }));
    server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        error_reply(res, 500, "internal error");
    });
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
        web_log(4, "%s %s %d", req.method.c_str(), req.path.c_str(), res.status);
    });
    add_session_routes(*server, state);
    add_message_routes(*server, state);
    add_contact_routes(*server, state);
    add_group_routes(*server, state);
    add_trigger_routes(*server, state);
    add_status_routes(*server, state);
    add_console_routes(*server, state);
    return server;
}
