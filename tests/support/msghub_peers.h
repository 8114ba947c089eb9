// Owns stand-ins for the peers of the message server in tests: the SQL logger and the inbox logger
// (AF_UNIX datagram sockets that record what arrives), the LB agent (UDP, records and sends) and a
// front-end client (length datagram, body, one reply).
// May call: common/instance, common/wire, support/temp_root, POSIX sockets.
#pragma once

#include "support/temp_root.h"

#include <optional>
#include <string>
#include <vector>

// Records every datagram that arrives on its socket, in order.
class datagram_recorder {
  public:
    ~datagram_recorder();
    datagram_recorder(const datagram_recorder&) = delete;
    datagram_recorder& operator=(const datagram_recorder&) = delete;

    std::vector<std::string> datagrams();
    // Waits up to `seconds` of real time until at least n datagrams arrived.
    bool wait_for_count(size_t n, double seconds);

  protected:
    datagram_recorder() = default;
    void drain();
    int fd_ = -1;
    std::string unix_path_;
    std::vector<std::string> received_;
};

// Bound at the logical AF_UNIX path ("/var/run/SQL_SMS", "/var/run/INBOXSQL_SMS") inside the root.
class unix_logger_standin : public datagram_recorder {
  public:
    unix_logger_standin(const temp_root& root, const std::string& logical_path);
};
// The loggers' meeting points (common/wire), named here for the tests that bind them.
extern const char* const sql_logger_socket;
extern const char* const inbox_logger_socket;

// Receives on 127.0.0.1 port 20208 (with the instance's offset) and sends to port 20207.
class lb_agent_standin : public datagram_recorder {
  public:
    lb_agent_standin();
    bool send(const std::string& bytes);
};

// A front end: one UDP socket, requests as msghub expects them.
class frontend_client {
  public:
    frontend_client();
    ~frontend_client();
    frontend_client(const frontend_client&) = delete;
    frontend_client& operator=(const frontend_client&) = delete;

    // Sends the length datagram (decimal) and the body, then waits for the reply.
    std::optional<std::string> request(const std::string& body, double seconds = 30);
    // Sends exactly these bytes as one datagram to msghub's front-end port.
    bool send_raw(const std::string& bytes);
    // The next reply datagram within `seconds` of real time.
    std::optional<std::string> receive(double seconds = 30);

  private:
    int fd_ = -1;
};

// Sends the bytes as one datagram to msghub's report socket, as mlink does.
bool send_report(const temp_root& root, const std::string& bytes);
