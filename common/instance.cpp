// Owns the instance settings (see instance.h).
#include "common/instance.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct instance_state {
    // Set even when a variable was rejected, so the environment is read once until
    // instance_reload().
    bool loaded = false;
    instance_settings settings;
    std::string error;
};

instance_state& state()
{
    static instance_state s;
    return s;
}

// Accepts decimal text only if strtol consumes it to the end, so "12x" fails. `out` is written on
// success alone; the bounds keep the value within a 32-bit int.
bool parse_int(const char* text, int& out)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < -2000000000L || v > 2000000000L) return false;
    out = static_cast<int>(v);
    return true;
}

void load()
{
    instance_state& s = state();
    // Starting from the defaults keeps a variable that has since been unset from leaving its old
    // value behind after a reload.
    s.settings = instance_settings{};
    s.error.clear();
    s.loaded = true;

    if (const char* root = std::getenv("SMSGW_ROOT"); root && *root) {
        std::string r = root;
        if (r[0] != '/') {
            // Each later error overwrites an earlier one, so a single message is reported.
            s.error = "SMSGW_ROOT must be an absolute path: " + r;
        } else {
            while (r.size() > 1 && r.back() == '/') r.pop_back();
            // A root of "/" is left as the empty string, which means that paths are not mapped;
            // "/srv/a/" becomes "/srv/a".
            if (r != "/") s.settings.root = r;
        }
    }
    if (const char* v = std::getenv("SMSGW_PORT_OFFSET"); v && *v) {
        if (!parse_int(v, s.settings.port_offset) || s.settings.port_offset < 0 ||
            s.settings.port_offset > 25000)
            s.error = std::string("SMSGW_PORT_OFFSET must be a whole number from 0 to 25000: ") + v;
    }
    if (const char* v = std::getenv("SMSGW_IPC_KEY_OFFSET"); v && *v) {
        if (!parse_int(v, s.settings.ipc_key_offset))
            s.error = std::string("SMSGW_IPC_KEY_OFFSET must be a whole number: ") + v;
    }
    if (const char* v = std::getenv("SMSGW_TIME_SCALE"); v && *v) {
        errno = 0;
        char* end = nullptr;
        double d = std::strtod(v, &end);
        // Zero must be refused because clock_now() divides by the scale; isfinite also turns away
        // "inf" and "nan", which strtod accepts.
        if (errno || *end || !std::isfinite(d) || d <= 0 || d > 1000)
            s.error = std::string("SMSGW_TIME_SCALE must be a positive number: ") + v;
        else
            s.settings.time_scale = d;
    }
    if (const char* v = std::getenv("SMSGW_SYSLOG_FILE"); v && *v) s.settings.syslog_file = v;
}

} // namespace

// Loads on first use. The reference is to the one shared object, so a later instance_reload()
// changes what its holders see.
const instance_settings& instance()
{
    if (!state().loaded) load();
    return state().settings;
}

std::string instance_check_environment()
{
    if (!state().loaded) load();
    return state().error;
}

void instance_init_or_exit(const char* program)
{
    std::string err = instance_check_environment();
    if (!err.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, err.c_str());
        std::exit(2);
    }
}

bool answer_sole_help_or_version(int argc, char** argv, const char* program, const char* help_text)
{
    // The option counts only as the sole argument; otherwise nothing is printed and the caller
    // goes on with its own parsing.
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help_text, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, SMSGW_VERSION);
        return true;
    }
    return false;
}

void instance_reload()
{
    load();
}

std::string instance_path(std::string_view logical)
{
    const std::string& root = instance().root;
    if (root.empty() || logical.empty() || logical[0] != '/') return std::string(logical);
    // /proc belongs to the kernel and has no copy under the root. The slash in the test matters:
    // "/process" is still mapped.
    if (logical == "/proc" || logical.starts_with("/proc/")) return std::string(logical);
    return root + std::string(logical);
}

// Returns a path already mapped into the root, or "" when no directory holds an executable of that
// name. With root "/srv/a" and "/usr/bin" in PATH, "smsctl" is tried as "/srv/a/usr/bin/smsctl".
std::string instance_program(std::string_view name)
{
    if (name.empty()) return "";
    // A name with a slash bypasses the search and is returned without checking that it exists.
    if (name.find('/') != std::string_view::npos) return instance_path(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // After the last entry, start moves past the size so that the `<=` loop ends.
        start = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
        // Empty and relative PATH entries would depend on the current directory, so they are
        // passed over.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = instance_path(dir + "/" + std::string(name));
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

int instance_port(int port)
{
    // With an offset of 100, port 8080 becomes 8180; the sum is not range-checked here.
    return port + instance().port_offset;
}

key_t instance_ipc_key(int key)
{
    return static_cast<key_t>(key + instance().ipc_key_offset);
}
