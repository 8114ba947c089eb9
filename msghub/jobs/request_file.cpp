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

constexpr std::string_view field_separator = ")|(";
constexpr size_t request_user_slot = 50;
constexpr size_t request_path_max = 99;

struct section_tag {
    std::string_view tag;
    std::optional<std::string> send_request::*member;
};
constexpr section_tag section_tags[] = {
    {"NUMBER:", &send_request::number},
    {"NAME:", &send_request::name},
    {"GROUP:", &send_request::group},
};

// A whole decimal field, optionally signed; nothing else in it.
template <class T> bool decimal(std::string_view text, T& value)
{
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

void put_int32(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// Reads a 32-bit host-order integer at the cursor; false when fewer than four bytes are left.
bool take_int32(std::string_view& in, int32_t& value)
{
    if (in.size() < 4) return false;
    std::memcpy(&value, in.data(), 4);
    in.remove_prefix(4);
    return true;
}

// "NUMBER:12:data": the length between the tag and the next ':', then that many bytes of data.
request_error read_text_section(std::string_view field, std::string_view tag, std::optional<std::string>& out)
{
    size_t at = field.find(tag);
    if (at == std::string_view::npos) return request_error::none;
    std::string_view rest = field.substr(at + tag.size());
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return request_error::truncated;
    int32_t length = 0;
    if (colon > 0 && !decimal(rest.substr(0, colon), length)) return request_error::bad_number;
    if (length < 0) return request_error::negative_length;
    std::string_view data = rest.substr(colon + 1);
    if (data.size() < static_cast<size_t>(length)) return request_error::truncated;
    out = std::string(data.substr(0, static_cast<size_t>(length)));
    return request_error::none;
}

std::string_view component_after(std::string_view name, size_t& pos)
{
    size_t dash = name.find('-', pos);
    std::string_view piece = name.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
    pos = dash == std::string_view::npos ? name.size() + 1 : dash + 1;
    return piece;
}

} // namespace

std::optional<std::string_view> split_field(std::optional<std::string_view> source, std::string_view delimiter,
                                            std::string& out)
{
    out.clear();
    if (!source) return std::nullopt;
    size_t at = delimiter.empty() ? std::string_view::npos : source->find(delimiter);
    if (at == std::string_view::npos) {
        out = std::string(*source);
        return std::nullopt;
    }
    out = std::string(source->substr(0, at));
    if (at + 1 >= source->size()) return std::nullopt;
    return source->substr(at + delimiter.size());
}

// The text is taken by its length when the separator (or the end) follows those bytes, so a text may
// hold the separator itself; otherwise it is the field up to the next separator, cut to the length.
static request_error take_text(std::optional<std::string_view>& rest, int32_t length, std::string& text)
{
    if (length < 0) return request_error::negative_length;
    size_t n = static_cast<size_t>(length);
    std::string_view r = rest.value_or("");
    if (r.size() >= n && (r.size() == n || r.substr(n).starts_with(field_separator))) {
        text = std::string(r.substr(0, n));
        rest = r.size() == n ? std::nullopt : std::optional(r.substr(n + field_separator.size()));
        return request_error::none;
    }
    rest = split_field(rest, field_separator, text);
    if (text.size() < n) return request_error::truncated;
    text.resize(n);
    return request_error::none;
}

request_parse read_request_text(std::string_view bytes)
{
    request_parse result;
    if (bytes.empty()) {
        result.error = request_error::empty;
        return result;
    }
    std::string fields[3];
    std::optional<std::string_view> rest = bytes;
    for (auto& field : fields)
        rest = split_field(rest, field_separator, field);

    send_request& r = result.request;
    // The user name travels as a C string: it ends at its first NUL, as the binary form reads it.
    r.user = fields[0].substr(0, std::min(fields[0].find('\0'), request_user_max));
    int32_t length = 0;
    if (!decimal(std::string_view(fields[1]), r.enctype) || !decimal(std::string_view(fields[2]), length)) {
        result.error = request_error::bad_number;
        return result;
    }
    result.error = take_text(rest, length, r.text);
    for (size_t i = 0; i < 3 && result.error == request_error::none; ++i) {
        std::string field;
        rest = split_field(rest, field_separator, field);
        result.error = read_text_section(field, section_tags[i].tag, r.*section_tags[i].member);
    }
    return result;
}

std::string request_binary_bytes(const send_request& request)
{
    std::string out(request_user_slot, '\0');
    std::memcpy(out.data(), request.user.data(), std::min(request.user.size(), request_user_max));
    put_int32(out, request.enctype);
    put_int32(out, static_cast<int32_t>(request.text.size()));
    out += request.text;
    for (const auto& s : section_tags) {
        const auto& data = request.*s.member;
        if (!data) continue;
        out += s.tag;
        put_int32(out, static_cast<int32_t>(data->size()));
        out += *data;
    }
    return out;
}

request_parse read_request_binary(std::string_view in)
{
    request_parse result;
    send_request& r = result.request;
    int32_t length = 0;
    if (in.size() < request_user_slot) {
        result.error = in.empty() ? request_error::empty : request_error::truncated;
        return result;
    }
    std::string_view user = in.substr(0, request_user_slot);
    r.user = std::string(user.substr(0, std::min(user.find('\0'), request_user_max)));
    in.remove_prefix(request_user_slot);
    if (!take_int32(in, r.enctype) || !take_int32(in, length))
        result.error = request_error::truncated;
    else if (length < 0)
        result.error = request_error::negative_length;
    else if (in.size() < static_cast<size_t>(length))
        result.error = request_error::truncated;
    if (result.error != request_error::none) return result;
    r.text = std::string(in.substr(0, static_cast<size_t>(length)));
    in.remove_prefix(static_cast<size_t>(length));
    for (const auto& s : section_tags) {
        if (!in.starts_with(s.tag)) continue;
        in.remove_prefix(s.tag.size());
        if (!take_int32(in, length) || length < 0 || in.size() < static_cast<size_t>(length)) {
            result.error = length < 0 ? request_error::negative_length : request_error::truncated;
            return result;
        }
        r.*s.member = std::string(in.substr(0, static_cast<size_t>(length)));
        in.remove_prefix(static_cast<size_t>(length));
    }
    // Bytes that are no section (a cut tag, sections out of order) mean the file is not what was written.
    if (!in.empty()) result.error = request_error::truncated;
    return result;
}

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
        if (!path.starts_with(d) || path.size() <= d.size() + 1 || path[d.size()] != '/') continue;
        name = path.substr(d.size() + 1);
        if (name.find('/') != std::string_view::npos || name == "." || name == "..") return false;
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

bool opened_request::recreate(std::string_view bytes) const
{
    if (dir_fd_ < 0) return false;
    int fd = openat(dir_fd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes);
    return close(fd) == 0 && written;
}

bool create_request(std::string_view path, std::string_view bytes)
{
    std::string_view dir, name;
    if (!split_request_path(path, dir, name)) return false;
    opened_request target;
    request_access a = open_request(path, target);
    if (a == request_access::refused) return false;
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

std::string fresh_temp_name(const std::string& logical_dir, const std::string& prefix)
{
    std::string logical = logical_dir + "/" + prefix + "XXXXXX";
    std::string real = instance_path(logical);
    int fd = mkstemp(real.data());
    if (fd < 0) return "";
    close(fd);
    return logical.substr(0, logical.size() - 6) + real.substr(real.size() - 6);
}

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
