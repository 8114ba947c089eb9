// Owns smsweb's HTTP server as a whole: the guards every request passes before its handler (no path
// tricks, the security headers, a change that carries the session cookie only from the server's own
// pages, a session or token everywhere but the sign-in, the console's files and the API's description),
// the JSON body of every error, the route groups, and the meeting of the connection layer (which reads
// and frames requests) with cpp-httplib (which parses a whole request and routes it).
// May call: cpp-httplib, tools/smsweb (api_routes, access_control, http_replies, web_connections,
// web_log, web_state).
#pragma once

#include "tools/smsweb/web_connections.h"
#include "tools/smsweb/web_state.h"

#include <httplib.h>

#include <memory>
#include <string>

// cpp-httplib's router and request parser, fed one whole request at a time by the connection layer;
// its own listener (a thread held by every connection from its first byte) is never started.
class web_router : public httplib::Server {
  public:
    using httplib::Server::process_request;
};

struct web_server {
    web_router routes;
    web_connections connections;

    // Binds host:port; false when it cannot.
    bool bind_to_port(const std::string& host, int port) { return connections_bind(connections, host, port) > 0; }
    // Binds a free port of host; the port, or -1.
    int bind_to_any_port(const std::string& host) { return connections_bind(connections, host, 0); }
    // Serves until stop(); false when not bound.
    bool listen_after_bind() { return connections_run(connections); }
    void stop() { connections_stop(connections); }
};

// A server with every route and guard; bind and listen are the caller's.
std::unique_ptr<web_server> make_web_server(web_state& state);

// The headers every answer carries, the refusals of the connection layer included.
void set_security_headers(const httplib::Request& req, httplib::Response& res);

// Whether the path may be answered: no "..", no encoded dot, slash or backslash, no empty segment.
// Every route is a fixed path, so a request that needs any of these is answered 404 whatever it is.
bool path_is_plain(const std::string& target);
