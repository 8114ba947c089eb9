// Owns a scripted stand-in modem on a pseudo-terminal pair for unit tests of the AT exchange: the
// daemon side gets the slave descriptor, a thread answers on the master. May call: POSIX pty calls.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class pty_modem {
public:
    pty_modem();
    ~pty_modem();
    pty_modem(const pty_modem&) = delete;
    pty_modem& operator=(const pty_modem&) = delete;

    // The slave side, opened raw (the daemon's end of the line), and its device path.
    int slave_fd() const { return slave_fd_; }
    const std::string& slave_path() const { return slave_path_; }

    // Every command line (ending in CR) that contains `match` is answered with `reply`, `times` times
    // (-1 for ever). Rules are tried in the order they were added; a command no rule takes is not answered.
    void on(const std::string& match, const std::string& reply, int times = -1);
    // Writes unsolicited bytes to the daemon's side.
    void send(const std::string& bytes);
    // Every command line received so far, without its CR.
    std::vector<std::string> commands();
    // How many received command lines contain `match`.
    int count(const std::string& match);

private:
    struct rule {
        std::string match;
        std::string reply;
        int times;
    };
    void serve();
    void take_line(const std::string& line);

    int master_fd_ = -1;
    int slave_fd_ = -1;
    std::string slave_path_;
    std::mutex mutex_;
    std::vector<rule> rules_;
    std::vector<std::string> commands_;
    bool stop_ = false;
    std::thread thread_;
};
