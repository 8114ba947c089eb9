// Owns modemctl: one control command to a running modemsim and its one reply line, for people at a
// terminal (the demo prints commands that use it). May call: the C library (Unix stream sockets).
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* usage_text = "usage: modemctl SOCKET COMMAND [WORD]...\n"
                                   "Sends COMMAND and its words, joined by spaces, to the control socket of\n"
                                   "modemsim and prints the reply line. Exit status: 0 for an \"OK\" reply,\n"
                                   "1 for any other reply, 2 for a usage error, 3 when the simulator cannot\n"
                                   "be reached or does not answer.\n";

int connect_to(const char* path)
{
    struct sockaddr_un addr {};
    if (std::strlen(path) >= sizeof addr.sun_path) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    // "wait-sent N S" answers after up to S seconds; a generous limit still ends a stuck simulator.
    struct timeval limit {
        600, 0
    };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The reply up to its newline; "" when the connection ended or timed out first.
std::string read_reply(int fd)
{
    std::string reply;
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return reply;
        reply += c;
    }
    return "";
}

bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        if (argv[1][2] == 'h')
            std::fputs(usage_text, stdout);
        else
            std::printf("modemctl %s\n", SMSGW_VERSION);
        return 0;
    }
    if (argc < 3) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    std::string line = argv[2];
    for (int i = 3; i < argc; ++i)
        line += std::string(" ") + argv[i];
    int fd = connect_to(argv[1]);
    if (fd < 0) {
        std::fprintf(stderr, "modemctl: cannot reach %s\n", argv[1]);
        return 3;
    }
    std::string reply = write_all(fd, line + "\n") ? read_reply(fd) : "";
    close(fd);
    if (reply.empty()) {
        std::fprintf(stderr, "modemctl: no answer from %s\n", argv[1]);
        return 3;
    }
    std::printf("%s\n", reply.c_str());
    return reply == "OK" || reply.rfind("OK ", 0) == 0 ? 0 : 1;
}
