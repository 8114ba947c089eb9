// Owns the simulated serial line (see pty_link.h).
#include "pty_link.h"

#include "common/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs one pseudo-terminal pair as the simulated line, with its descriptors, link path and log
// stream in a single static record that the functions below share. link_open has to succeed before
// bytes can move; it fills the descriptors and path, which link_close later releases and resets to
// -1 and empty. In between, link_write and link_read carry raw bytes over the master and hand each
// non-empty chunk to traffic_log, which escapes and timestamps it when a log is open.
struct link_state {
    int master = -1;
    int slave = -1;
    std::string path;
    FILE* log = nullptr;
};

link_state& state()
{
    static link_state s;
    return s;
}

// Keeps a logged chunk on one line of printable ASCII. The backslash itself is doubled so that the
// result stays unambiguous: a carriage return becomes \r, a typed backslash followed by r becomes
// \\r, and byte 0x1A becomes \x1A.
std::string escaped(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b == '\r')
            out += "\\r";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\\')
            out += "\\\\";
        else if (b < 0x20 || b >= 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

} // namespace

int link_open(const std::string& link_path, std::string* error)
{
    auto& s = state();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + strerror(errno);
        if (master >= 0) close(master);
        return -1;
    }
    const char* slave_name = ptsname(master);
    int slave = slave_name ? open(slave_name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        *error = std::string("cannot open the slave side: ") + strerror(errno);
        close(master);
        return -1;
    }
    // Raw like a serial line, so that a client that does not set the line up still gets the bytes as sent.
    struct termios tio {};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    // Without this, link_read would block when nothing is waiting, and link_write would hang on a
    // full buffer instead of getting the EAGAIN that its stall count relies on.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    // A link replaces a link; anything else at the path is not ours to remove.
    struct stat st {};
    if (lstat(link_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = link_path + " exists and is not a symbolic link";
        close(slave);
        close(master);
        return -1;
    }
    // symlink fails if the name exists, so the new link is made beside the old one and renamed
    // over it. The rename is atomic: a client opening the path finds the old link or the new one,
    // never a gap. A leftover temporary name is removed first.
    std::string temp = link_path + ".new";
    unlink(temp.c_str());
    if (symlink(slave_name, temp.c_str()) != 0 || rename(temp.c_str(), link_path.c_str()) != 0) {
        *error = "cannot create the link " + link_path + ": " + strerror(errno);
        unlink(temp.c_str());
        close(slave);
        close(master);
        return -1;
    }
    // Stored only after the last step that can fail, so a failed open leaves the shared record as
    // it was.
    s.master = master;
    s.slave = slave;
    s.path = link_path;
    return master;
}

void link_close()
{
    auto& s = state();
    if (!s.path.empty()) unlink(s.path.c_str());
    if (s.slave >= 0) close(s.slave);
    if (s.master >= 0) close(s.master);
    s = link_state{};
}

int link_fd()
{
    return state().master;
}

void link_write(std::string_view bytes)
{
    if (bytes.empty() || state().master < 0) return;
    // Logged before writing, so SEND shows the whole chunk even when a DROP line with the
    // unwritten tail follows.
    traffic_log("SEND", bytes);
    size_t done = 0;
    int stalls = 0;
    while (done < bytes.size()) {
        ssize_t n = write(state().master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            stalls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The line's buffer is full: nobody reads. Give it a moment, then drop the rest as a modem's
        // overrun would, rather than block the whole simulator.
        if (n < 0 && errno == EAGAIN && ++stalls < 100) {
            clock_sleep(0.01);
            continue;
        }
        traffic_log("DROP", bytes.substr(done));
        return;
    }
}

std::string link_read()
{
    char buf[4096];
    ssize_t n = read(state().master, buf, sizeof buf);
    // End of file, an empty line and a read error all look the same to the caller: an empty
    // string. More than 4096 waiting bytes take further calls.
    if (n <= 0) return {};
    std::string data(buf, static_cast<size_t>(n));
    traffic_log("RECV", data);
    return data;
}

void traffic_log_open(const std::string& path)
{
    auto& s = state();
    if (s.log) fclose(s.log);
    // Appends to an existing log. If the file cannot be opened the stream stays null, which
    // traffic_log takes as logging switched off.
    s.log = path.empty() ? nullptr : fopen(path.c_str(), "a");
}

void traffic_log(const char* direction, std::string_view bytes)
{
    auto& s = state();
    if (!s.log) return;
    struct timeval tv = clock_wall_time();
    struct tm tm {};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    fprintf(s.log, "%04d-%02d-%02d %02d:%02d:%02d.%03ld %s %s\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(tv.tv_usec / 1000), direction, escaped(bytes).c_str());
    fflush(s.log);
}
