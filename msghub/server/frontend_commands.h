// Owns the server's side of the front end's commands: lending the face floor the book, the job store,
// the settings and the senders, and running `parse` for the loop.
// May call: msghub/face/frontend_parser, msghub/jobs/job_store, msghub/server (server_state, peers,
// supervision), common/log.
#pragma once

#include <string>

// Runs one command through `parse`; the tokenizer's field is released afterwards, as after every
// request of the loop.
std::string run_frontend_command(const std::string& command);
