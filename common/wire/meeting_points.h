// Owns the meeting points of the programs: the ports, System V keys, sockets and files through which
// they find each other. These values are fixed by what peers outside this code expect: never change one.
// May call: common/instance (the instance offsets and root apply at the point of use).
#pragma once

#include "common/instance.h"

#include <string>

// UDP ports on 127.0.0.1; open them as instance_port(...).
inline constexpr int frontend_port = 20205;  // msghub's front end: length datagram, body, one reply
inline constexpr int lb_report_port = 20207; // msghub's socket for the LB agent's messages
inline constexpr int lb_agent_port = 20208;  // the LB agent's socket, where msghub hands out jobs
inline constexpr int mlink_port = 40403;     // mlink of modem 0: commands and job names
// The command ports of the modem daemons by modem index (only index 0 is ever used).
inline constexpr int mlink_ports[8] = {40403, 40404, 40405, 40406, 40407, 40408, 40409, 40411};

// System V shared-memory keys; attach them as instance_ipc_key(...).
inline constexpr int ready_segment_key = 99;       // one modem-ready byte per modem, "1" or "0"
inline constexpr int hp_jobexist_segment_key = 12; // one 16-bit "high-priority jobs wait" flag per modem
inline constexpr size_t hp_jobexist_segment_size = 18;

// Sockets and files, as logical paths: open them through instance_path(...).
inline constexpr const char* report_socket_path = "/var/run/UNIXSOCKET"; // mlink's reports to msghub
inline constexpr const char* httpclient_socket_path = "/var/run/UNIXSOCKETHTTP";
inline constexpr const char* sql_logger_socket_path = "/var/run/SQL_SMS";        // the SQL logger's
inline constexpr const char* inbox_logger_socket_path = "/var/run/INBOXSQL_SMS"; // the inbox logger's
inline constexpr const char* sql_sender_socket_path = "/var/run/SQL_SMSTEMP";    // msghub's end towards each
inline constexpr const char* inbox_sender_socket_path = "/var/run/INBOXSQL_SMSTEMP";
inline constexpr const char* response_file_path = "/var/run/RESPONSE_FILE";
inline constexpr const char* mlink_pid_file_path = "/var/run/mlink_pid_file";
inline constexpr size_t mlink_pid_file_size = 152; // room for the records of eight modems
// The unfinished-jobs file and the hand-out records are named in common/job_handout.h, which both
// daemons share below this floor.
inline constexpr const char* api_status_file_path = "/var/config/api_stat.st";
inline constexpr const char* sms_stats_file_path = "/var/config/sms_stats_file";
inline constexpr const char* trig_stat_path = "/var/run/trig_stat";
inline constexpr const char* job_stats_file_path = "/var/run/job_stats_file";
inline constexpr const char* pending_jobs_db_path = "/var/Jobs/PendingJobs.db";

// mlink's statistics file of a modem: /var/run/sms_stats_modem<index>.
inline std::string modem_stats_path(int modem_index)
{
    return "/var/run/sms_stats_modem" + std::to_string(modem_index);
}

// The address book's CSV transfers: the front end leaves an import and its column map for msghub, which
// answers with its report or, when it refuses the whole import, one of the marker files; an export is
// left for the front end to fetch.
inline constexpr const char* csv_import_file_path = "/var/run/AddressBook.csv";
inline constexpr const char* csv_column_map_path = "/var/run/csv_frmt.dat";
inline constexpr const char* csv_import_report_path = "/var/run/csv_import_report";
inline constexpr const char* csv_empty_marker_path = "/var/tmp/csv_empty_err";
inline constexpr const char* csv_blank_marker_path = "/var/tmp/csv_lsp_err";
inline constexpr const char* csv_full_marker_path = "/var/tmp/csv_full_err";
inline constexpr const char* csv_export_file_path = "/var/run/QMX_Address_Book.csv";

// The stores msghub keeps and the front end reads itself once a query has named them.
inline constexpr const char* broadcast_triggers_file_path = "/var/config/trigger_broadcast";
inline constexpr const char* action_triggers_file_path = "/var/config/trigger_ctrl";
inline constexpr const char* preconf_sms_file_path = "/var/config/preconf_sms";
inline constexpr const char* authenticate_list_file_path = "/var/config/authenticate_list";

// The API settings the modem daemon, msghub and the front end share.
inline constexpr const char* api_conf_path = "/var/config/api.conf";
