// Owns a stand-in for the message server in tests of mlink: the two shared-memory segments, the pid
// record file, the report socket /var/run/UNIXSOCKET and the datagrams to mlink's command port.
// May call: common/instance, common/wire, support/temp_root, POSIX sockets and System V shared memory.
#pragma once

#include "support/temp_root.h"

#include <cstdint>
#include <string>
#include <vector>

// What the stand-in prepares before mlink starts (all of it by default, as msghub does).
struct fake_msghub_options {
    bool job_segment = true;    // key 12, 18 bytes, 0666, zeroed
    bool ready_segment = true;  // key 99, 1 byte, 0666, filled with "0"
    bool pid_file = true;       // /var/run/mlink_pid_file, 20 zero bytes
    bool report_socket = true;  // AF_UNIX datagram socket bound at /var/run/UNIXSOCKET
};

// The 20-byte pid record mlink writes at offset 0 of /var/run/mlink_pid_file (host byte order).
struct mlink_pid_record {
    std::string device;    // the NUL-terminated path of the first 16 bytes
    uint16_t pid = 0;      // bytes 16-17
    uint16_t dialout = 0;  // bytes 18-19
    bool present = false;  // the file held 20 bytes
};

// Build it after the temp_root (the keys, paths and port come from the instance settings the root
// set); everything it created is removed again when it is destroyed. Not thread-safe: use it from
// the test's thread.
class fake_msghub {
public:
    explicit fake_msghub(const temp_root& root, fake_msghub_options options = {});
    ~fake_msghub();
    fake_msghub(const fake_msghub&) = delete;
    fake_msghub& operator=(const fake_msghub&) = delete;

    // Every datagram that arrived on the report socket so far, in order of arrival.
    std::vector<std::string> datagrams();
    // Number of datagrams exactly equal to the text ("P_JB").
    int count(const std::string& text);
    // Waits up to `seconds` of real time for a datagram that contains the text.
    bool wait_for(const std::string& text, double seconds);
    // Waits up to `seconds` of real time until `n` datagrams exactly equal to the text have arrived.
    bool wait_for_count(const std::string& text, int n, double seconds);

    // The pid record as it is now in the file.
    mlink_pid_record pid_record() const;
    // The modem-ready byte of modem 0 ('0', '1'), or '\0' without the segment.
    char ready_byte() const;
    // Sets the high-priority flag of modem 0 in the key-12 segment.
    void set_high_priority_jobs(uint16_t value);

    // Sends the text as one UDP datagram to 127.0.0.1 at instance_port(40403), as msghub does: with
    // pad_to above the text's length the text is followed by NUL bytes up to pad_to bytes (msghub
    // uses 100 and 120), otherwise the bare text. False when the send failed.
    bool send_command(const std::string& text, size_t pad_to = 0);
    // Sends exactly these bytes (empty or over-long datagrams).
    bool send_raw(const std::string& bytes);

private:
    void drain();

    const temp_root& root_;
    int job_segment_id_ = -1;
    int ready_segment_id_ = -1;
    unsigned char* ready_ = nullptr;
    uint16_t* job_flags_ = nullptr;
    int report_fd_ = -1;
    std::string socket_path_;
    std::vector<std::string> received_;
};
