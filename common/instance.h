// Owns the instance settings: where this instance's files live, its port and key offsets, its time scale.
// May call: the C library only (everything else in the system calls this).
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// Read once per process from the environment (children inherit the variables). With none set, the
// system runs with the device's real paths, ports, keys and waits.
struct instance_settings {
    std::string root;         // SMSGW_ROOT: prefix for every file-system access ("" = none)
    int port_offset = 0;      // SMSGW_PORT_OFFSET: added to every UDP port
    int ipc_key_offset = 0;   // SMSGW_IPC_KEY_OFFSET: added to every System V key
    double time_scale = 1.0;  // SMSGW_TIME_SCALE: multiplies every wait; elapsed time runs 1/scale as fast
    std::string syslog_file;  // SMSGW_SYSLOG_FILE: mirror of every syslog line ("" = none)
};

// The settings of this process; read from the environment at the first call.
const instance_settings& instance();

// Validates the environment. Returns "" when it is sound, else a message naming the bad variable.
std::string instance_check_environment();

// For program start-up: on a bad environment prints the reason to standard error and exits with 2.
void instance_init_or_exit(const char* program);

// For a daemon's start-up, before the environment is checked: "--help" or "--version" as the sole
// argument prints the help text or "<program> <version>" and returns true (the program then ends with
// 0). Anywhere else they are no options, so a daemon's own arguments keep their meaning.
bool answer_sole_help_or_version(int argc, char** argv, const char* program, const char* help_text);

// Re-reads the environment (tests change it between cases).
void instance_reload();

// Maps a logical absolute path ("/var/run/UNIXSOCKET") to the path to open. Relative paths and the
// kernel's /proc are not mapped.
std::string instance_path(std::string_view logical);

// Maps a program name as a daemon would start it: absolute paths go through instance_path; a bare
// name is searched along PATH, inside the root when one is set. Returns "" when nothing is found.
std::string instance_program(std::string_view name);

int instance_port(int port);
key_t instance_ipc_key(int key);
