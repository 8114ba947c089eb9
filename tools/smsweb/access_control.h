// Owns who may use smsweb: the signed-in sessions (random tokens kept only as digests, each with an
// expiry), the sign-in lock-out (five failures from one address within a minute lock it for a minute)
// and the check of a request's session cookie or bearer token. Times are of the instance's scaled clock.
// May call: common/clock, tools/smsweb/credentials, tools/smsweb/web_config.
#pragma once

#include "tools/smsweb/credentials.h"
#include "tools/smsweb/web_config.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* session_cookie = "smsweb_session";
constexpr double session_lifetime = 12 * 3600;
constexpr int login_failures_allowed = 5;
constexpr double login_window = 60;
constexpr double login_lockout = 60;

struct session_table {
    struct entry {
        token_digest digest;
        double expires;
    };
    std::mutex lock;
    std::vector<entry> sessions;
};

// A new session; its token (for the cookie) is known only to the caller.
std::string open_session(session_table& table);
// Whether the token names a live session. Every live session is compared, in constant time each.
bool session_valid(session_table& table, std::string_view token);
void close_session(session_table& table, std::string_view token);

struct login_guard {
    struct address_record {
        std::vector<double> failures; // within the window
        double locked_until = 0;
    };
    std::mutex lock;
    std::map<std::string, address_record> addresses;
};

bool login_locked(login_guard& guard, const std::string& address);
// Notes a failed sign-in; the fifth within the window locks the address.
void login_failed(login_guard& guard, const std::string& address);
void login_succeeded(login_guard& guard, const std::string& address);

// The settings file as last read; re-read when the file changed, so that a new password or token works
// (and a removed one stops working) without a restart.
struct config_cache {
    std::mutex lock;
    web_config config;
    std::string stamp; // size, time and inode of the file when it was read
};
web_config current_config(config_cache& cache);

// Whether the bearer token is one of the configured tokens (each compared in constant time).
bool bearer_valid(config_cache& cache, std::string_view token);
