// Owns the one struct of the message server's process-wide state: the loop's flags, the job flags,
// the received-message clock fields, the LB report values, the sockets, logger backlogs and children.
// May call: msghub/book/address_book (the book the server holds), msghub/jobs/job_store (the jobs
// floor's state it holds), msghub/server/frontend_pairing (the lengths waiting); plain data otherwise.
#pragma once

#include "msghub/book/address_book.h"
#include "msghub/jobs/job_store.h"
#include "msghub/server/frontend_pairing.h"

#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>
#include <vector>

// The device has one modem, /dev/ttyS0, modem index 0 wherever an index is stored.
inline constexpr const char* modem_device = "/dev/ttyS0";

// Records for a logger whose queue was full, oldest first, sent again from the loop. An entry holds
// the datagrams of one record still to go (the inbox logger's header and text travel together) and,
// for the SQL logger, the record file that goes if the record is dropped.
struct logger_backlog {
    struct entry {
        std::vector<std::string> datagrams;
        std::string record_path;
    };
    std::deque<entry> records;
};

struct server_state {
    // Set by the signal handlers, cleared by the loop once the work is done.
    volatile sig_atomic_t save_requested = 0;
    volatile sig_atomic_t check_child_flag = 0;
    volatile sig_atomic_t terminate_requested = 0;
    volatile sig_atomic_t time_sync_due = 0; // SIGALRM: the time client is to be started

    uint8_t number_of_modems = 1;
    int modem_enabled[1] = {0};
    // Starts at 1 so that requests arriving before the modem daemon's first "P_JB" are stored.
    int mlink_job_active = 1;
    int httpclient_monitored = 0;
    int max_digits = 0;

    std::string job_file_name; // sent to the modem daemon as 100 bytes
    int job_deferred = 0;
    int no_recipients = 0;
    int clock_set = 0;
    std::string network_date, network_time;
    int32_t jobs_sent_to_mlink = 0;

    int lb_status = -1;
    int lb_remote_id = 0;
    struct in_addr lb_remote_addr = {};
    int lb_remote_value = 0;
    std::string lb_record_path;

    int sql_sockfd = -1;
    int inboxsql_sockfd = -1;
    int lb_handler_fd = -1;
    int lb_fd = -1;
    int gui_handler_fd = -1;
    frontend_pairs frontend_waiting; // front-end lengths waiting for their bodies, by sender
    int readfd = -1;
    int mlink_cmd_fd = -1;
    logger_backlog sql_backlog;
    logger_backlog inbox_backlog;

    unsigned char* modem_ready_flags = nullptr;

    // The children as fork returned them. The pid record holds the modem daemon's pid in 16 bits,
    // so supervision and signals go by these, never by a pid cut to 16 bits.
    pid_t mlink_pid = 0;

    // Job files handed to mlink whose jobs may not be over yet, and when that was last looked at.
    std::vector<std::string> handed_jobs;
    double handed_jobs_checked = 0;
    pid_t httpclient_pid = 0;

    // The address book: loaded at start-up, saved on command, on SIGUSR1, within a second of every
    // change (at most one such save a second: `book_saved_at`, scaled clock) and at the stop.
    address_book book;
    double book_saved_at = -1e9;

    // The pending-job store, its counters and flags: opened at start-up, closed at shut-down.
    jobs_state jobs;
};

server_state& server();
