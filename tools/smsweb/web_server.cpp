// Owns the HTTP server and its guards (see web_server.h).
#include "tools/smsweb/web_server.h"

#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/http_replies.h"
#include "tools/smsweb/web_log.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// One whole request, as the connection layer framed it, read by cpp-httplib's parser; the answer it
// writes is gathered for the connection layer to send.
class framed_stream : public httplib::Stream {
  public:
    explicit framed_stream(const framed_request& request) : request_(request) {}

    bool is_readable() const override { return at_ < request_.bytes.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override
    {
        size_t n = std::min(size, request_.bytes.size() - at_);
        memcpy(ptr, request_.bytes.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = request_.remote_addr;
        port = request_.remote_port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = request_.local_addr;
        port = request_.local_port;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string out;

  private:
    const framed_request& request_;
    size_t at_ = 0;
};

framed_answer answer_request(web_router& routes, const framed_request& request)
{
    framed_stream stream(request);
    bool client_closes = false;
    bool written = routes.process_request(stream, false, client_closes, nullptr);
    return {std::move(stream.out), written && !client_closes};
}

const char* reason_phrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Internal Server Error";
    }
}

std::string refusal(int status, const std::string& message)
{
    httplib::Request req;
    req.path = "/api";
    httplib::Response res;
    set_security_headers(req, res);
    error_reply(res, status, message);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    for (const auto& [name, value] : res.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    return out;
}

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
    return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
}

// A foreign page can make a browser send a change with the cookie it holds for this server. So a change
// signed in by the session cookie must show that it comes from one of this server's pages: its Origin
// (every current browser sends one with a change) or, failing that, "Sec-Fetch-Site: same-origin".
// A change that names a foreign origin or site is refused whatever it carries; scripts with a bearer
// token send neither header and need none.
bool names_foreign_origin(const httplib::Request& req)
{
    if (req.has_header("Origin") && !origin_is_own(req)) return true;
    return req.has_header("Sec-Fetch-Site") && req.get_header_value("Sec-Fetch-Site") != "same-origin";
}

bool shows_own_origin(const httplib::Request& req)
{
    return req.has_header("Origin") || req.get_header_value("Sec-Fetch-Site") == "same-origin";
}

httplib::Server::HandlerResponse guard(web_state& state, const httplib::Request& req, httplib::Response& res)
{
    using handled = httplib::Server::HandlerResponse;
    set_security_headers(req, res);
    if (!path_is_plain(req.target)) {
        error_reply(res, 404, "not found");
        return handled::Handled;
    }
    if (is_change(req.method) && names_foreign_origin(req)) {
        error_reply(res, 403, "cross-origin changes are refused");
        return handled::Handled;
    }
    if (is_public(req)) return handled::Unhandled;
    bool by_token = bearer_valid(state.config, bearer_token(req));
    if (!by_token && !session_valid(state.sessions, session_token_of(req.get_header_value("Cookie")))) {
        error_reply(res, 401, "sign in first (session cookie or bearer token)");
        return handled::Handled;
    }
    if (is_change(req.method) && !by_token && !shows_own_origin(req)) {
        error_reply(res, 403, "a change signed in by the session cookie must come from this server's page (Origin)");
        return handled::Handled;
    }
    // A body over the CSV limit never gets here (the connection layer answers 413 before reading it); a
    // JSON body over its own limit is refused by json_body.
    return handled::Unhandled;
}

} // namespace

void set_security_headers(const httplib::Request& req, httplib::Response& res)
{
    res.set_header("Content-Security-Policy", "default-src 'self'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    // Console URLs carry names and numbers in their queries: they are never passed on to another site.
    res.set_header("Referrer-Policy", "no-referrer");
    if (req.path.rfind("/api", 0) == 0) res.set_header("Cache-Control", "no-store");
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

std::unique_ptr<web_server> make_web_server(web_state& state)
{
    auto web = std::make_unique<web_server>();
    web->connections.limits.body_bytes = csv_body_limit;
    web_router* server = &web->routes;
    web->connections.answer = [server](const framed_request& request) { return answer_request(*server, request); };
    web->connections.refuse = refusal;
    server->set_payload_max_length(csv_body_limit);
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
    return web;
}
