// Owns sessions, the lock-out and token checks (see access_control.h).
#include "tools/smsweb/access_control.h"

#include "common/clock.h"
#include "common/instance.h"

#include <algorithm>
#include <sys/stat.h>

// Decides whether a request may go on, by session or bearer token, and whether an address may try
// a password now. A sign-in calls login_begin first, which reserves a place, and then login_failed
// or login_succeeded with the same address to settle it. Each shared table is read and changed
// only under its own mutex, because the server may handle requests on several threads.
std::string open_session(session_table& table)
{
    std::string token = new_secret_token();
    double now = clock_now();
    std::lock_guard held(table.lock);
    std::erase_if(table.sessions, [&](const auto& e) { return e.expires <= now; });
    table.sessions.push_back({digest_of(token), now + session_lifetime});
    return token;
}

bool session_valid(session_table& table, std::string_view token)
{
    if (token.empty()) return false;
    double now = clock_now();
    bool found = false;
    std::lock_guard held(table.lock);
    // The loop runs on after a match, so the time taken does not show where the matching entry
    // sits.
    for (const auto& e : table.sessions)
        if (token_matches(token, e.digest) && e.expires > now) found = true;
    return found;
}

void close_session(session_table& table, std::string_view token)
{
    std::lock_guard held(table.lock);
    std::erase_if(table.sessions, [&](const auto& e) { return token_matches(token, e.digest); });
}

namespace {

// Drops failures older than the window and a lock-out that is over.
void age(login_guard::address_record& r, double now)
{
    std::erase_if(r.checks, [&](double t) { return t <= now - login_window; });
    if (r.locked_until != 0 && r.locked_until <= now) {
        // The old checks go with the lock. This matters chiefly if login_lockout is ever set
        // shorter than login_window, when some would still count.
        r.locked_until = 0;
        r.checks.clear();
    }
}

std::string file_stamp(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

} // namespace

bool login_begin(login_guard& guard, const std::string& address, const std::string& password_hash)
{
    double now = clock_now();
    std::lock_guard held(guard.lock);
    if (password_hash != guard.password_hash) {
        guard.addresses.clear();
        guard.password_hash = password_hash;
    }
    // Addresses whose record says nothing any more are forgotten, so the table cannot grow for ever.
    for (auto it = guard.addresses.begin(); it != guard.addresses.end();) {
        age(it->second, now);
        it = it->second.checks.empty() && it->second.locked_until == 0 ? guard.addresses.erase(it) : std::next(it);
    }
    auto& r = guard.addresses[address];
    // Checks started at 0, 10, 20, 30 and 40 take all five places. A sixth is refused until the
    // first leaves the window at 60, or until the end of a lock-out set meanwhile.
    if (r.locked_until > now || static_cast<int>(r.checks.size()) >= login_failures_allowed) return false;
    r.checks.push_back(now);
    return true;
}

void login_failed(login_guard& guard, const std::string& address)
{
    double now = clock_now();
    std::lock_guard held(guard.lock);
    auto it = guard.addresses.find(address);
    // Gone when a success or a new password cleared the record meanwhile.
    if (it == guard.addresses.end()) return;
    age(it->second, now);
    // With those five counted, a failure reported at 41 locks the address until 101. Checks still
    // running are among the five.
    if (static_cast<int>(it->second.checks.size()) >= login_failures_allowed)
        it->second.locked_until = now + login_lockout;
}

void login_succeeded(login_guard& guard, const std::string& address)
{
    std::lock_guard held(guard.lock);
    guard.addresses.erase(address);
}

web_config current_config(config_cache& cache)
{
    // Taken before the read: if the file changes in between, the content is kept under the older
    // stamp and the next call reads again. A fresh cache's stamp equals no result of file_stamp,
    // so the first call reads.
    std::string stamp = file_stamp(instance_path(web_config_path));
    std::lock_guard held(cache.lock);
    if (stamp != cache.stamp) {
        cache.config = read_web_config();
        cache.stamp = stamp;
    }
    return cache.config;
}

bool bearer_valid(config_cache& cache, std::string_view token)
{
    if (token.empty()) return false;
    bool found = false;
    for (const auto& t : current_config(cache).tokens)
        if (token_matches(token, t.digest)) found = true;
    return found;
}

std::string session_token_of(std::string_view cookies)
{
    const std::string name = std::string(session_cookie) + "=";
    size_t at = 0;
    while (at < cookies.size()) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';'))
            ++at;
        size_t end = cookies.find(';', at);
        if (end == std::string::npos) end = cookies.size();
        // The name holds no ';', so a match ends before `end` and the length cannot wrap. In "a=1;
        // smsweb_session=xy" the second round has at = 5 and end = 22, which gives two characters
        // from 20.
        if (cookies.compare(at, name.size(), name) == 0)
            return std::string(cookies.substr(at + name.size(), end - at - name.size()));
        at = end;
    }
    return "";
}
