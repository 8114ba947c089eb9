// Owns the status records of API jobs (/var/config/api_stat.st), the slave-id file, "last-done", the
// message counters of /var/config/sms_stats_file and the one-shot timer that starts the time client.
// May call: common/wire, common/conf, common/clock, common/process, common/log, common/instance,
// the C library.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

#include "common/wire/status_record.h"

// What the LB agent reported last; the server's loop fills it, a status change consumes it.
struct lb_report {
    int status = -1; // -1: nothing to record
    int remote_id = 0;
    uint32_t remote_addr = 0; // IPv4 address as the network carries it
    int32_t remote_value = 0;
};

// The status codes the server writes itself; any other value is the modem daemon's.
enum api_status : int {
    api_status_done = 0,
    api_status_accepted = 2,
    api_status_bad_request_file = 4,
    api_status_lb_sent = 6,
    api_status_lb_failed = 7,
    api_status_lb_pending = 8,
    api_status_unknown_recipient = 606,
    api_status_store_full = 608,
    api_status_no_action_trigger = 610,
    api_status_no_broadcast_trigger = 611,
};

// Creates /var/config/api_stat.st (4 zero bytes) and /var/config/api_slavemsgid_stat.st (8 zero bytes)
// when they are missing, so that API jobs are tracked on a fresh installation; existing files are kept.
void create_status_files();

// Rewrites the record of the message id in place: 1 written, 0 when the file is missing or the id lies
// before the first record or beyond the record just after the file's end. A file without records
// takes the id as the one of its first record. Status 6 and 8 take the LB
// report's values (and the slave ids it left); the report is consumed (status -1) whenever a record
// was written.
int api_change_status(uint32_t msg_id, int status, lb_report& lb);

// Appends the slave ids of /var/run/slavemsgidinfo_file to /var/config/api_slavemsgid_stat.st and notes
// in the record where its entries start and how many there are.
void record_slave_msg_ids(api_status_record& record);

// The modem daemon's "SMSGapi" outcome of a job: its status record, and "last-done" of api.conf for a
// job done without error. A kept status of -1 means there is nothing to record.
void api_job_outcome(uint32_t msg_id, int kept_status, lb_report& lb);

// Increments the 32-bit counter at the byte offset of /var/config/sms_stats_file (16 or 20).
void add_to_sms_stats(long offset);

// The time client is started once, a second after start-up, unless a clock setting by SMS came
// first. The server's SIGALRM flag calls time_sync_timer_fired, which starts /bin/msntp without a
// shell and gives its pid (-1 when it could not be started).
int start_time_sync_timer();
int stop_time_sync_timer();
pid_t time_sync_timer_fired();
