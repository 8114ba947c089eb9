// Owns the request-file forms (see request_file.h).
#include "msghub/jobs/request_file.h"

#include "common/fd_io.h"
#include "common/instance.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In bytes; split_request_path refuses a longer path before it looks at any directory.
constexpr size_t request_path_max = 99;

// A whole decimal field, optionally signed; nothing else in it.
template <class T> bool decimal(std::string_view text, T& value)
{
    if (text.empty()) return false;
    // The end check refuses trailing text: "12a" parses as 12 but stops before the "a", so it
    // fails. A number too large for T fails through ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Returns the text from pos up to the next dash and moves pos past that dash. After the last piece
// pos is size + 1, which tells an absent component from an empty one: "ab" leaves pos at 3, "ab-"
// still yields one empty piece.
std::string_view component_after(std::string_view name, size_t& pos)
{
    size_t dash = name.find('-', pos);
    std::string_view piece = name.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
    pos = dash == std::string_view::npos ? name.size() + 1 : dash + 1;
    return piece;
}

} // namespace

// Reads the fields after the stem in fixed order. With an id, "job-7-0-3" gives message 7, modem
// 0, priority 3; without one it gives modem 7 and priority 0, which becomes 2, and the last piece
// is ignored. A bad field clears ok but parsing goes on.
job_name parse_job_name(std::string_view name, job_name_kind kind)
{
    job_name result;
    size_t pos = 0;
    component_after(name, pos); // the stem
    auto next = [&](auto& value) {
        if (pos > name.size()) return; // absent: the default stays
        if (!decimal(component_after(name, pos), value)) result.ok = false;
    };
    if (kind == job_name_kind::with_id) next(result.msg_id);
    next(result.modem_index);
    int priority = 0;
    next(priority);
    if (priority < 0 || priority > 3) result.ok = false;
    result.priority = priority == 0 ? 2 : priority;
    return result;
}

namespace {

// The directory part and the name of an allowed request path; false for any other path.
bool split_request_path(std::string_view path, std::string_view& dir, std::string_view& name)
{
    if (path.size() > request_path_max) return false;
    for (std::string_view d : request_dirs) {
        // The slash must follow the directory directly, or a longer directory name with the same
        // beginning would match.
        if (!path.starts_with(d) || path.size() <= d.size() + 1 || path[d.size()] != '/') continue;
        name = path.substr(d.size() + 1);
        // A single plain component keeps the later openat inside the directory.
        if (name.find('/') != std::string_view::npos || name == "." || name == "..") return false;
        // c_str() would end at a NUL, so the name opened would differ from the one checked.
        if (name.find('\0') != std::string_view::npos) return false;
        dir = d;
        return true;
    }
    return false;
}

// The directory opened from the instance root one component at a time, none of them a link.
int open_request_dir(std::string_view dir)
{
    int fd = open(instance_path("/").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && !dir.empty()) {
        dir.remove_prefix(1); // the '/'
        size_t slash = dir.find('/');
        std::string component(dir.substr(0, slash));
        dir = slash == std::string_view::npos ? std::string_view() : dir.substr(slash);
        // O_NOFOLLOW covers only the last component of a path, hence one openat per directory. A
        // failure leaves fd at -1, which ends the loop and is returned.
        int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

} // namespace

opened_request::~opened_request()
{
    if (fd_ >= 0) close(fd_);
    if (dir_fd_ >= 0) close(dir_fd_);
}

// Expects an object that holds no descriptors yet, since they are assigned without closing. The
// directory stays open in it even when the file is missing.
request_access open_request(std::string_view path, opened_request& out)
{
    std::string_view dir, name;
    if (!split_request_path(path, dir, name)) return request_access::refused;
    out.dir_fd_ = open_request_dir(dir);
    if (out.dir_fd_ < 0) return errno == ENOENT ? request_access::missing : request_access::refused;
    out.name_ = std::string(name);
    // O_NONBLOCK: a FIFO put in the file's place must not hold the server up; it is refused below.
    out.fd_ = openat(out.dir_fd_, out.name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (out.fd_ < 0) return errno == ENOENT ? request_access::missing : request_access::refused;
    struct stat st {};
    // A second name would make the request another file of the machine (a hard link to a store).
    if (fstat(out.fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return request_access::refused;
    out.size_ = static_cast<long long>(st.st_size);
    return request_access::opened;
}

// pread with its own offset makes every call start at the beginning of the file. An empty file
// gives an empty string, a read error nullopt. Asking for one byte over a limit lets the caller
// detect an oversized file, as expand_send_request does.
std::optional<std::string> opened_request::read(size_t max) const
{
    std::string bytes(max, '\0');
    size_t have = 0;
    while (have < max) {
        ssize_t n = pread(fd_, bytes.data() + have, max - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

bool opened_request::remove() const
{
    return dir_fd_ >= 0 && unlinkat(dir_fd_, name_.c_str(), 0) == 0;
}

// O_EXCL makes this fail while the name still exists, so remove() has to come first.
bool opened_request::recreate(std::string_view bytes) const
{
    if (dir_fd_ < 0) return false;
    int fd = openat(dir_fd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes);
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return close(fd) == 0 && written;
}

bool create_request(std::string_view path, std::string_view bytes)
{
    std::string_view dir, name;
    if (!split_request_path(path, dir, name)) return false;
    opened_request target;
    request_access a = open_request(path, target);
    if (a == request_access::refused) return false;
    // The old file is unlinked, not overwritten, because the exclusive open below needs the name
    // free.
    if (a == request_access::opened && !target.remove()) return false;
    int dir_fd = open_request_dir(dir);
    if (dir_fd < 0) return false;
    std::string file(name);
    int fd = openat(dir_fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    close(dir_fd);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes);
    return close(fd) == 0 && written;
}

bool remove_request(std::string_view path)
{
    opened_request r;
    return open_request(path, r) == request_access::opened && r.remove();
}

std::optional<std::string> read_file_bytes(const std::string& logical_path, size_t max)
{
    int fd = open(instance_path(logical_path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(max, '\0');
    size_t have = 0;
    while (have < max) {
        ssize_t n = read(fd, bytes.data() + have, max - have);
        if (n < 0 && errno == EINTR) continue;
        // An error ends the loop like end of file and the bytes read so far are returned; nullopt
        // means the open failed.
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(have);
    return bytes;
}

bool write_file_bytes(const std::string& logical_path, std::string_view bytes, bool exclusive)
{
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = open(instance_path(logical_path).c_str(), flags, 0666);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes);
    return close(fd) == 0 && written;
}

// mkstemp creates the file, so the name is reserved but an exclusive write_file_bytes to it would
// fail. The six characters it chose are copied onto the logical path, because the other helpers
// apply instance_path themselves.
std::string fresh_temp_name(const std::string& logical_dir, const std::string& prefix)
{
    std::string logical = logical_dir + "/" + prefix + "XXXXXX";
    std::string real = instance_path(logical);
    int fd = mkstemp(real.data());
    if (fd < 0) return "";
    close(fd);
    return logical.substr(0, logical.size() - 6) + real.substr(real.size() - 6);
}

// Empty elements inside the list are kept, so name pairs stay aligned: "a^|^^|^b" gives "a", ""
// and "b". A trailing separator adds nothing: "a^|^" gives only "a".
std::vector<std::string> section_elements(std::string_view data)
{
    std::vector<std::string> out;
    while (!data.empty()) {
        size_t at = data.find("^|^");
        out.emplace_back(data.substr(0, at));
        if (at == std::string_view::npos) break;
        data.remove_prefix(at + 3);
    }
    return out;
}

bool is_everyone_word(std::string_view element)
{
    return element == "__ALL__" || element == "__GALL__";
}
