// Owns the per-test instance: a fresh temporary SMSGW_ROOT with the device's directories, unique
// port and key offsets, a time scale and a syslog mirror file; removed again at the end of the test.
// May call: common/instance, common/log, common/wire (the ports it keeps free), GoogleTest.
#pragma once

#include <string>
#include <string_view>

class temp_root {
public:
    explicit temp_root(double time_scale = 1.0);
    ~temp_root();
    temp_root(const temp_root&) = delete;
    temp_root& operator=(const temp_root&) = delete;

    const std::string& dir() const { return dir_; }
    // The real path of a logical one: path("/var/run/UNIXSOCKET").
    std::string path(std::string_view logical) const;
    int port_offset() const { return port_offset_; }
    int ipc_key_offset() const { return ipc_key_offset_; }
    std::string syslog_file() const { return dir_ + "/syslog"; }

    void write_file(std::string_view logical, std::string_view content) const;
    std::string read_file(std::string_view logical) const;
    bool exists(std::string_view logical) const;
    std::string syslog() const;

private:
    std::string dir_;
    int port_offset_ = 0;
    int ipc_key_offset_ = 0;
};

// Reads a whole file ("" when missing).
std::string read_whole_file(const std::string& real_path);

// Polls the condition every 10 ms of real time until it holds or `seconds` of real time pass.
template <class Pred>
bool wait_until(Pred pred, double seconds);

bool wait_until_impl(bool (*pred)(void*), void* ctx, double seconds);
template <class Pred>
bool wait_until(Pred pred, double seconds)
{
    return wait_until_impl([](void* c) { return (*static_cast<Pred*>(c))(); }, &pred, seconds);
}
