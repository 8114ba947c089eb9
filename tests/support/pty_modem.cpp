// Owns the scripted pty modem of the unit tests (see pty_modem.h).
#include "support/pty_modem.h"

#include <chrono>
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
    // Only the serving thread reads, but it reads under the mutex and must never block there.
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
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

// poll() on the master first runs the kernel's pending transfer from the slave side, so "nothing
// readable" under the mutex means every byte the daemon wrote before the call has been taken in.
// Bounded, so a daemon that never stops writing cannot hold a test here.
std::unique_lock<std::mutex> pty_modem::lock_when_taken_in()
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        std::unique_lock<std::mutex> lock(mutex_);
        struct pollfd p = {master_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return lock;
        take_input();
        if (std::chrono::steady_clock::now() >= end) return lock;
    }
}

std::vector<std::string> pty_modem::commands()
{
    std::unique_lock<std::mutex> lock = lock_when_taken_in();
    return commands_;
}

int pty_modem::count(const std::string& match)
{
    std::unique_lock<std::mutex> lock = lock_when_taken_in();
    int n = 0;
    for (const std::string& c : commands_)
        if (c.find(match) != std::string::npos) ++n;
    return n;
}

// Called with the mutex held.
void pty_modem::take_line(const std::string& line)
{
    commands_.push_back(line);
    for (rule& r : rules_) {
        if (r.times == 0 || line.find(r.match) == std::string::npos) continue;
        if (r.times > 0) --r.times;
        ssize_t ignored = write(master_fd_, r.reply.data(), r.reply.size());
        (void)ignored;
        return;
    }
}

// Called with the mutex held: reads what is waiting and answers every complete line.
void pty_modem::take_input()
{
    char buf[512];
    ssize_t n;
    while ((n = read(master_fd_, buf, sizeof buf)) > 0) {
        pending_.append(buf, static_cast<size_t>(n));
        // ESC cancels a message body and is ignored in command mode, as a modem does; scripts match
        // the commands around it.
        std::erase(pending_, '\x1b');
        size_t cr;
        while ((cr = pending_.find('\r')) != std::string::npos) {
            take_line(pending_.substr(0, cr));
            pending_.erase(0, cr + 1);
        }
    }
}

void pty_modem::serve()
{
    while (true) {
        struct pollfd p = {master_fd_, POLLIN, 0};
        bool readable = poll(&p, 1, 5) > 0 && (p.revents & POLLIN);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        if (readable) take_input();
    }
}
