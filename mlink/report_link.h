// Owns the report socket to msghub and the spool of the reports it could not take.
// May call: mlink/state (the socket's descriptor), common/instance, common/log.
#pragma once

#include <string>

// What the daemon knows of its spool of reports: whether the file was looked for yet (a spool left by an
// earlier daemon) and whether it holds reports.
struct report_spool_state {
    bool checked = false;
    bool pending = false;
};
report_spool_state& report_spool();

int start_unix_domain(const char* path);
// Every report goes through the spool and nothing waits for msghub: a report is sent at once when
// msghub's socket takes a datagram now and nothing older waits, else it is appended to the spool file
// behind the older ones. 0 sent or spooled, -1 neither (logged).
int msghub_send_message(const char* text);
// The same, telling the two apart: 0 sent, 1 spooled, -1 neither. Received-message records use it, as
// a message is acknowledged to the modem only once its record is sent or spooled.
int msghub_send_or_spool(const std::string& report);
// Sends the spooled reports, oldest first, for as long as msghub takes them; a spool left by an earlier
// daemon is found on the first call. 0 when the spool is empty afterwards, -1 when reports still wait.
int msghub_send_spooled();
int request_pending_job();
// "P_JB" once in the daemon's life, the first time the SIM is ready (job_requested); 1 when sent now.
int request_first_job();
