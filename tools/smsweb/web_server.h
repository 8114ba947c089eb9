// Owns smsweb's HTTP server as a whole: the guards every request passes before its handler (no path
// tricks, the security headers, a foreign Origin refused on changes, a session or token everywhere but
// the sign-in, the console's files and the API's description), the JSON body of every error, and the
// route groups.
// May call: cpp-httplib, tools/smsweb (api_routes, access_control, http_replies, web_log, web_state).
#pragma once

#include "tools/smsweb/web_state.h"

#include <httplib.h>

#include <memory>
#include <string>

// A server with every route and guard; bind and listen are the caller's.
std::unique_ptr<httplib::Server> make_web_server(web_state& state);

// The session token of the request's cookie ("" when none).
std::string request_session_token(const httplib::Request& req);

// Whether the path may be answered: no "..", no encoded dot, slash or backslash, no empty segment.
// Every route is a fixed path, so a request that needs any of these is answered 404 whatever it is.
bool path_is_plain(const std::string& target);
