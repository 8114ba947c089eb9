// Owns the per-test instance root (see temp_root.h).
#include "support/temp_root.h"

#include "common/instance.h"
#include "common/log.h"
#include "common/wire/meeting_points.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int roots_made = 0;

// True when nothing holds the UDP port on the loopback address right now.
bool udp_port_free(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return free;
}

// The offsets derived from the pid can meet those of another test process, and the ports lie in
// the kernel's range for automatic ports; an offset where mlink's command port or one of msghub's
// ports (front end, LB agent in and out) is taken is passed over.
int free_port_offset(int first_slot)
{
    constexpr int slots = 2400;
    constexpr int ports[] = {mlink_port, frontend_port, lb_report_port, lb_agent_port};
    for (int k = 0; k < slots; ++k) {
        int offset = 100 + ((first_slot + k) % slots) * 10;
        bool all_free = true;
        for (int port : ports) all_free = all_free && udp_port_free(port + offset);
        if (all_free) return offset;
    }
    return 100 + (first_slot % slots) * 10;
}
}

temp_root::temp_root(double time_scale)
{
    char templ[] = "/tmp/smsgw-test-XXXXXX";
    const char* made = mkdtemp(templ);
    if (!made) {
        ADD_FAILURE() << "mkdtemp failed";
        std::abort();
    }
    dir_ = made;
    for (const char* sub : {"/var/config", "/var/run", "/var/tmp", "/var/Jobs", "/var/AddressBook", "/tmp", "/dev",
                            "/bin", "/sbin", "/logs"})
        std::filesystem::create_directories(dir_ + sub);

    // Distinct per process and per root, so tests running side by side never share a port or a key.
    int n = roots_made++;
    port_offset_ = free_port_offset(static_cast<int>(getpid()) * 7 + n * 13);
    ipc_key_offset_ = 0x100000 + static_cast<int>(getpid()) * 16 + n;

    setenv("SMSGW_ROOT", dir_.c_str(), 1);
    setenv("SMSGW_PORT_OFFSET", std::to_string(port_offset_).c_str(), 1);
    setenv("SMSGW_IPC_KEY_OFFSET", std::to_string(ipc_key_offset_).c_str(), 1);
    std::ostringstream scale;
    scale << time_scale;
    setenv("SMSGW_TIME_SCALE", scale.str().c_str(), 1);
    setenv("SMSGW_SYSLOG_FILE", syslog_file().c_str(), 1);
    instance_reload();
    logging() = log_state{};
}

temp_root::~temp_root()
{
    for (const char* var : {"SMSGW_ROOT", "SMSGW_PORT_OFFSET", "SMSGW_IPC_KEY_OFFSET", "SMSGW_TIME_SCALE",
                            "SMSGW_SYSLOG_FILE"})
        unsetenv(var);
    instance_reload();
    logging() = log_state{};
    if (!std::getenv("SMSGW_KEEP_TEST_ROOT")) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string temp_root::path(std::string_view logical) const
{
    return dir_ + std::string(logical);
}

void temp_root::write_file(std::string_view logical, std::string_view content) const
{
    std::string p = path(logical);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string temp_root::read_file(std::string_view logical) const
{
    return read_whole_file(path(logical));
}

bool temp_root::exists(std::string_view logical) const
{
    return std::filesystem::exists(path(logical));
}

std::string temp_root::syslog() const
{
    return read_whole_file(syslog_file());
}

std::string read_whole_file(const std::string& real_path)
{
    std::ifstream in(real_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_until_impl(bool (*pred)(void*), void* ctx, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        if (pred(ctx)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
