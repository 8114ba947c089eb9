// Owns the list of smsweb's route groups and what their handlers share: sending one change to msghub
// and answering it (done, refused with msghub's reason, or msghub not answering).
// May call: cpp-httplib, tools/smsweb (web_state, http_replies, hub_channel), tools/frontend_client.
#pragma once

#include "tools/frontend_client/frontend_query.h"
#include "tools/smsweb/http_replies.h"
#include "tools/smsweb/web_state.h"

#include <httplib.h>

#include <string>

// Each group registers its handlers; the guards of web_server run before any of them.
void add_session_routes(httplib::Server& server, web_state& state);
void add_message_routes(httplib::Server& server, web_state& state);
void add_contact_routes(httplib::Server& server, web_state& state);
void add_group_routes(httplib::Server& server, web_state& state);
void add_trigger_routes(httplib::Server& server, web_state& state);
void add_status_routes(httplib::Server& server, web_state& state);
void add_console_routes(httplib::Server& server, web_state& state);

using state_handler = void (*)(web_state& state, const httplib::Request& req, httplib::Response& res);
// A handler of the server that runs `handler` with the state.
httplib::Server::Handler with_state(web_state& state, state_handler handler);

// 503 {"error": "msghub does not answer"}.
void no_answer_reply(httplib::Response& res);
// 409 {"error": msghub's reply in plain words, "reply": the reply as msghub sent it}.
void refused_reply(httplib::Response& res, const std::string& reply);
// A listing that did not end in its data: the response file unreadable, a refusal (409), another reply.
void listing_failed_reply(httplib::Response& res, const query_answer& last);
// Sends one command; answers `done_status` {"ok": true}, 409 when msghub refused, 503 without an answer.
void change_reply(web_state& state, httplib::Response& res, const std::string& command, int done_status);
