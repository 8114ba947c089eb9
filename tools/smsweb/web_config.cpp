// Owns smsweb's settings file (see web_config.h).
#include "tools/smsweb/web_config.h"

#include "common/fd_io.h"
#include "common/instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the lines that read_line takes apart again. An empty password hash writes no line at all,
// so it reads back as no password set.
std::string format_config(const web_config& config)
{
    std::string text = "# smsweb: the console's password hash and the digests of its API tokens.\n";
    if (!config.password_hash.empty()) text += "password=" + config.password_hash + "\n";
    for (const auto& t : config.tokens)
        text += "token=" + t.name + ":" + digest_hex(t.digest) + "\n";
    return text;
}

void read_line(web_config& config, const std::string& line)
{
    // The first '=' splits the line, so a hash that holds further '=' signs stays whole:
    // "password=a=b" gives the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "password") {
        config.password_hash = value;
        return;
    }
    // "token=ci:ab12" splits at its last colon into the name "ci" and the hex "ab12"; a name with
    // a colon of its own then fails valid_token_name.
    size_t colon = value.rfind(':');
    if (key != "token" || colon == std::string::npos) return;
    auto digest = digest_from_hex(value.substr(colon + 1));
    if (digest && valid_token_name(value.substr(0, colon))) config.tokens.push_back({value.substr(0, colon), *digest});
}

} // namespace

bool valid_token_name(const std::string& name)
{
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

web_config read_web_config()
{
    web_config config;
    std::ifstream in(instance_path(web_config_path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') read_line(config, line);
    }
    return config;
}

std::string write_web_config(const web_config& config)
{
    std::string path = instance_path(web_config_path);
    // The temporary file lies in the same directory because rename replaces a file in one step
    // only within a file system.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return "cannot create a file beside " + path + ": " + strerror(errno);
    // The chain stops at the first failure, so errno still tells its cause. It is saved at once,
    // since close and unlink may overwrite it.
    bool written = fchmod(fd, 0600) == 0 && write_all(fd, format_config(config)) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written || rename(temp.c_str(), path.c_str()) != 0) {
        if (written) saved = errno;
        unlink(temp.c_str());
        return "cannot write " + path + ": " + strerror(saved);
    }
    return "";
}
