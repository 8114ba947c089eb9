// Owns sending the front job of the queue and its outcome.
// May call: mlink/send_queue, mlink/send_text, mlink/send_pdu, mlink/modem_setup, mlink/modem_status,
// mlink/report_link, mlink/state, common/clock, common/log.
#pragma once

#include "mlink/send_queue.h"

// 1 the front job ended with its last recipient sent; -1 empty queue, not allowed yet, or failed.
int sendqueue_send_next(int fd);
// Records the node's current recipient as failed: outcome and transaction line.
void sendqueue_message_failed(int fd, sendqueue_node* node);
// Ends the front job: "P_JB", the "SMSGapi" report of an API job, the node freed. The status (0 after
// success, -3 after failure) is only logged.
void sendqueue_front_done(int status);

// Outcome transitions of a finished recipient, from the status so far (a job_status, or its value as a
// progress record holds it).
job_status job_stat_after_success(int stat);
job_status job_stat_after_failure(int stat);
