// Owns who may use smsweb: the signed-in sessions (random tokens kept only as digests, each with an
// expiry), the sign-in lock-out (at most five password checks per address and minute, each counted
// before it starts; the fifth failure locks the address for a minute; a new password set with
// `smsweb --set-password` lifts every lock-out) and the check of a request's session cookie or bearer
// token. The lock-out concerns the sign-in alone: sessions and tokens are never refused by it. Times are
// of the instance's scaled clock.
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

// The session token in a Cookie header's value ("" when none).
std::string session_token_of(std::string_view cookies);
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
        std::vector<double> checks; // started within the window and not succeeded
        double locked_until = 0;
    };
    std::mutex lock;
    std::map<std::string, address_record> addresses;
    std::string password_hash; // the hash the records were kept under
};

// Takes one of the address's password checks before the check starts: false (answer 429) when the
// address is locked out or its checks of the window are taken, also by checks still running. A hash
// other than the one the records were kept under (the administrator set a new password) clears them.
bool login_begin(login_guard& guard, const std::string& address, const std::string& password_hash);
// The check failed: it stays counted, and the fifth within the window locks the address.
void login_failed(login_guard& guard, const std::string& address);
// The check succeeded: the address's count starts again.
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
