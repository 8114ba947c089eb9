// Owns the scripted pty modem of the unit tests (see pty_modem.h).
#include "support/pty_modem.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

pty_modem::pty_modem()
{
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave_path_ = ptsname(master_fd_);
    slave_fd_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) throw std::runtime_error("cannot open the pty slave");
    struct termios tio;
    tcgetattr(slave_fd_, &tio);
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(slave_fd_, TCSANOW, &tio);
    thread_ = std::thread([this] { serve(); });
}

pty_modem::~pty_modem()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.join();
    close(slave_fd_);
    close(master_fd_);
}

void pty_modem::on(const std::string& match, const std::string& reply, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({match, reply, times});
}

void pty_modem::send(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ssize_t ignored = write(master_fd_, bytes.data(), bytes.size());
    (void)ignored;
}

std::vector<std::string> pty_modem::commands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

int pty_modem::count(const std::string& match)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& c : commands_)
        if (c.find(match) != std::string::npos) ++n;
    return n;
}

void pty_modem::take_line(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(line);
    for (rule& r : rules_) {
        if (r.times == 0 || line.find(r.match) == std::string::npos) continue;
        if (r.times > 0) --r.times;
        ssize_t ignored = write(master_fd_, r.reply.data(), r.reply.size());
        (void)ignored;
        return;
    }
}

void pty_modem::serve()
{
    std::string pending;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        struct pollfd p = {master_fd_, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
        char buf[512];
        ssize_t n = read(master_fd_, buf, sizeof buf);
        if (n <= 0) continue;
        pending.append(buf, static_cast<size_t>(n));
        size_t cr;
        while ((cr = pending.find('\r')) != std::string::npos) {
            take_line(pending.substr(0, cr));
            pending.erase(0, cr + 1);
        }
    }
}
