// Owns the server's side of the front end's commands (see frontend_commands.h).
#include "msghub/server/frontend_commands.h"

#include "common/log.h"
#include "msghub/face/frontend_parser.h"
#include "msghub/jobs/job_store.h"
#include "msghub/server/peers.h"
#include "msghub/server/server_state.h"
#include "msghub/server/supervision.h"

namespace {

// Runs a front-end command against one parser state that lives as long as the process. Before each
// parse the state's links are rebuilt from the server state, so the parser works on the server's
// own book and settings through pointers.
frontend_state& frontend()
{
    static frontend_state state;
    return state;
}

frontend_links server_links()
{
    server_state& s = server();
    frontend_links links;
    links.book = &s.book;
    links.jobs = s.jobs.db ? &s.jobs : nullptr; // opened at start-up
    links.max_digits = &s.max_digits;
    links.httpclient_monitored = &s.httpclient_monitored;
    links.httpclient_pid = &s.httpclient_pid;
    links.number_of_modems = s.number_of_modems;
    links.send_to_mlink = send_to_mlink;
    // The link carries only a kind and a value, so the text passed on is empty.
    links.send_to_inbox_logger = [](int kind, int value) { return send_to_inbox_logger(kind, value, {}); };
    links.is_own_httpclient = [](pid_t pid) { return is_instance_program(pid, "http-client"); };
    return links;
}

} // namespace

std::string run_frontend_command(const std::string& command)
{
    DLOG(5, "Front-end command: [%s]", command.c_str());
    frontend_state& state = frontend();
    // The modem count and the job store pointer are copies, so they are taken afresh for each
    // command.
    state.links = server_links();
    std::string reply = parse(state, command);
    state.tokenizer.field_value.reset();
    return reply;
}
