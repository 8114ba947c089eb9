// Owns running the simulated modem for a test and the client of its line (see modemsim_driver.h).
#include "support/modemsim_driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

// Runs the simulator as a child process, talks to it over a control socket and a serial link, and
// picks values out of the JSON lines it writes. Timed exchanges on a descriptor fix one deadline
// at the start and poll for what is left of it, so a trickle of bytes cannot stretch the wait.
// Line reads go through read_while and differ in the condition that ends them. The JSON accessors
// take a member's raw text from raw_member and then check its type. The simulator has to be up
// before the line is opened, since it provides the link.
int remaining_ms(steady::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    // Clamped because poll takes a negative timeout as "wait for ever"; with 0 it still reports
    // input that is already there.
    return left > 0 ? static_cast<int>(left) : 0;
}

steady::time_point after(double seconds)
{
    return steady::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

bool path_exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The final result of an answer: a result code framed by CR LF, or the prompt of AT+CMGS.
bool has_final(const std::string& text)
{
    if (text.find("\r\nOK\r\n") != std::string::npos || text.find("\r\nERROR\r\n") != std::string::npos) return true;
    // These codes are followed by a number, so the line counts as complete once a CR LF comes
    // after the code; "+CMS ERROR: 5" alone may still be growing.
    for (const char* code : {"+CMS ERROR: ", "+CME ERROR: "}) {
        size_t at = text.find(code);
        if (at != std::string::npos && text.find("\r\n", at) != std::string::npos) return true;
    }
    // The prompt has no line end of its own, so it counts just when it is the last thing read.
    return text.ends_with("\r\n> ");
}

size_t skip_space(std::string_view j, size_t i)
{
    while (i < j.size() && (j[i] == ' ' || j[i] == '\t' || j[i] == '\r' || j[i] == '\n'))
        ++i;
    return i;
}

// The end of the JSON value starting at i (strings, nested objects and arrays skipped whole).
size_t value_end(std::string_view j, size_t i)
{
    int depth = 0;
    bool in_string = false;
    for (; i < j.size(); ++i) {
        char c = j[i];
        if (in_string) {
            // Steps over the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"') {
                in_string = false;
                // A string outside all brackets is itself the whole value; inside an object or
                // array the scan goes on.
                if (depth == 0) return i + 1;
            }
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            // This bracket closes the enclosing object, so it is not part of the value: in
            // {"n":12} a scan from index 5 returns 7, the position of the brace.
            if (depth == 0) return i;
            if (--depth == 0) return i + 1;
        } else if (c == ',' && depth == 0)
            return i;
    }
    return j.size();
}

// Appends one code point as one, two or three bytes; 0xE9, for example, becomes 0xC3 (0xC0 | 3)
// and 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, unsigned cp)
{
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The raw text of the top-level member's value.
std::optional<std::string_view> raw_member(std::string_view j, std::string_view name)
{
    size_t i = skip_space(j, 0);
    if (i >= j.size() || j[i] != '{') return std::nullopt;
    ++i;
    while (true) {
        i = skip_space(j, i);
        if (i >= j.size() || j[i] != '"') return std::nullopt;
        size_t key_end = value_end(j, i);
        // key_end lies past the closing quote, so two quotes come off the length: "pid" at 1 ends
        // at 6 and gives 3 characters. Escapes in keys are compared undecoded.
        std::string_view key = j.substr(i + 1, key_end - i - 2);
        i = skip_space(j, key_end);
        if (i >= j.size() || j[i] != ':') return std::nullopt;
        i = skip_space(j, i + 1);
        size_t end = value_end(j, i);
        std::string_view value = j.substr(i, end - i);
        // A number or literal runs up to the comma or bracket, so blanks before that are still in
        // the range and would spoil the accessors' exact checks.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\n'))
            value.remove_suffix(1);
        // With duplicate names the first one wins.
        if (key == name) return value;
        i = skip_space(j, end);
        // The closing brace also ends up here: every member was passed without a match.
        if (i >= j.size() || j[i] != ',') return std::nullopt;
        ++i;
    }
}

} // namespace

std::string test_modem_profile()
{
    const char* name = std::getenv("SMSGW_TEST_MODEM_PROFILE");
    // An unset variable and an empty one both mean the simulator's default.
    return name ? name : "";
}

bool test_profile_left_to_soak()
{
    std::string name = test_modem_profile();
    const char* soak = std::getenv("SMSGW_SOAK");
    bool soak_run = soak && *soak;
    return !soak_run && !name.empty() && name != "wind" && name != "generic";
}

modemsim_driver::modemsim_driver(const temp_root& root)
    : root_(root), link_(root.dir() + "/dev/ttyS0"), control_(root.dir() + "/modemsim.sock"),
      outbox_(root.dir() + "/outbox.jsonl"), log_(root.dir() + "/modemsim.log"), output_(root.dir() + "/modemsim.out")
{
}

modemsim_driver::~modemsim_driver()
{
    stop();
}

bool modemsim_driver::start(const std::vector<std::string>& extra_args, double seconds)
{
    std::vector<std::string> args{"--link", link_, "--control", control_, "--outbox", outbox_, "--log", log_};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // A profile named by the caller takes precedence over the one from the environment.
    bool named = std::find(extra_args.begin(), extra_args.end(), "--profile") != extra_args.end();
    if (!named && !test_modem_profile().empty()) {
        args.push_back("--profile");
        args.push_back(test_modem_profile());
    }
    if (!process_.start(built_program("modemsim"), args, output_)) return false;
    // Set before the wait, so that a program that was launched but never became ready is still
    // ended by stop() or the destructor.
    started_ = true;
    return wait_until([this] { return path_exists(link_) && path_exists(control_); }, seconds);
}

std::optional<int> modemsim_driver::stop()
{
    if (!started_) return std::nullopt;
    // Cleared first, so a second call, such as the destructor's after an explicit stop, does
    // nothing and returns none.
    started_ = false;
    return process_.stop();
}

bool modemsim_driver::running()
{
    return started_ && process_.running();
}

std::string modemsim_driver::command(const std::string& line, double seconds)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Equality is refused too, because the terminating NUL copied below needs a byte of sun_path.
    if (control_.size() >= sizeof addr.sun_path) {
        ::close(fd);
        return {};
    }
    memcpy(addr.sun_path, control_.c_str(), control_.size() + 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0) {
        std::string data = line + "\n";
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE could end the test program.
        if (send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size())) {
            auto deadline = after(seconds);
            // The stream may deliver the reply in pieces, so reading goes on until the newline,
            // the deadline or the end of the connection.
            while (reply.find('\n') == std::string::npos) {
                struct pollfd p {
                    fd, POLLIN, 0
                };
                if (poll(&p, 1, remaining_ms(deadline)) <= 0) break;
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                reply.append(buf, static_cast<size_t>(n));
            }
        }
    }
    ::close(fd);
    size_t nl = reply.find('\n');
    // A reply cut off before its newline is dropped and looks the same as no reply; text after the
    // first newline is ignored.
    return nl == std::string::npos ? std::string() : reply.substr(0, nl);
}

std::vector<std::string> modemsim_driver::outbox_lines() const
{
    std::vector<std::string> lines;
    std::string text = read_whole_file(outbox_);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) break; // a line still being written
        if (nl > start) lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

bool modemsim_driver::wait_outbox(size_t n, double seconds) const
{
    // The outbox is read afresh at each check, and only lines finished with a newline count.
    return wait_until([&] { return outbox_lines().size() >= n; }, seconds);
}

std::string modemsim_driver::log_text() const
{
    return read_whole_file(log_);
}

std::optional<std::string> json_string_field(std::string_view json, std::string_view name)
{
    auto raw = raw_member(json, name);
    if (!raw || raw->size() < 2 || raw->front() != '"') return std::nullopt;
    std::string out;
    // Runs between the two quotes, which are part of the raw text.
    for (size_t i = 1; i + 1 < raw->size(); ++i) {
        char c = (*raw)[i];
        if (c != '\\' || i + 2 >= raw->size()) {
            out.push_back(c);
            continue;
        }
        // Moves on to the character after the backslash, so the loop's own step then passes the
        // whole escape.
        char e = (*raw)[++i];
        switch (e) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'u':
            if (i + 4 < raw->size()) {
                append_utf8(out, static_cast<unsigned>(std::stoul(std::string(raw->substr(i + 1, 4)), nullptr, 16)));
                i += 4;
            }
            break;
        default:
            out.push_back(e);
        }
    }
    return out;
}

std::optional<long long> json_int_field(std::string_view json, std::string_view name)
{
    auto raw = raw_member(json, name);
    if (!raw || raw->empty()) return std::nullopt;
    // strtoll needs a terminating NUL, which a view into the line does not have.
    std::string text(*raw);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The entire text must be a number in range: 12 passes, while 1.5 stops at the dot, and null
    // or a quoted "12" yields no digits at all.
    if (end == text.c_str() || *end != '\0' || errno != 0) return std::nullopt;
    return v;
}

std::optional<bool> json_bool_field(std::string_view json, std::string_view name)
{
    auto raw = raw_member(json, name);
    // A missing member compares unequal to both words and falls through to none; a quoted "true"
    // still has its quotes and does not match either.
    if (raw == "true") return true;
    if (raw == "false") return false;
    return std::nullopt;
}

std::optional<std::string> json_object_field(std::string_view json, std::string_view name)
{
    auto raw = raw_member(json, name);
    if (!raw || raw->empty() || raw->front() != '{') return std::nullopt;
    return std::string(*raw);
}

modem_line::~modem_line()
{
    close();
}

bool modem_line::open(const std::string& path)
{
    // Reopening releases the previous descriptor first.
    close();
    // O_NOCTTY keeps the line from becoming the test's controlling terminal; O_NONBLOCK leaves the
    // waiting to poll, so the deadlines hold.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct termios tio {};
    tcgetattr(fd_, &tio);
    // Raw mode turns off echo, line editing and CR/NL translation on this side; the searches for
    // "\r\n" depend on the bytes arriving unchanged.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
    return true;
}

void modem_line::close()
{
    if (fd_ >= 0) ::close(fd_);
    // Marks the line closed, so that a further close() does not touch a descriptor number that may
    // since belong to something else.
    fd_ = -1;
}

bool modem_line::write(std::string_view bytes)
{
    size_t done = 0;
    // Bounds all waiting for room on the line together; when it runs out, part of the bytes may
    // already have been sent.
    auto deadline = after(5);
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A full buffer gives EAGAIN: wait until the line is writable, then go on from the first
        // unsent byte.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            struct pollfd p {
                fd_, POLLOUT, 0
            };
            if (poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::string modem_line::read_until(std::string_view pattern, double seconds)
{
    // An empty pattern keeps the condition true until the deadline, which is how read_for collects
    // everything in its period.
    return read_while(
        [&](const std::string& text) { return pattern.empty() || text.find(pattern) == std::string::npos; }, seconds);
}

std::string modem_line::read_while(const std::function<bool(const std::string&)>& more, double seconds)
{
    std::string text;
    auto deadline = after(seconds);
    // The condition is checked before each read, so one that is already met returns at once
    // without reading.
    while (more(text)) {
        struct pollfd p {
            fd_, POLLIN, 0
        };
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        char buf[4096];
        // EAGAIN and EINTR lead back to poll; end of file or another error ends the read, and what
        // was collected is still returned.
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return text;
}

std::string modem_line::read_until_count(std::string_view pattern, size_t n, double seconds)
{
    return read_while(
        [&](const std::string& text) {
            size_t found = 0;
            // Counts over the whole text each time, so a pattern split between two reads is found;
            // the count stops at n.
            for (size_t at = text.find(pattern); at != std::string::npos && found < n; at = text.find(pattern, at + 1))
                ++found;
            return found < n;
        },
        seconds);
}

std::string modem_line::read_for(double seconds)
{
    return read_until({}, seconds);
}

std::string modem_line::command(std::string_view line, double seconds)
{
    // Input still waiting on the line is not discarded: an unread earlier "OK" would end this read
    // too soon, so read each answer before the next command.
    if (!write(std::string(line) + "\r")) return {};
    return read_answer(seconds);
}

std::string modem_line::read_answer(double seconds)
{
    return read_while([](const std::string& text) { return !has_final(text); }, seconds);
}

void modemsim_fixture::SetUp()
{
    ASSERT_TRUE(sim.start(start_args)) << read_whole_file(root.dir() + "/modemsim.out");
    ASSERT_TRUE(modem.open(sim.link_path()));
    // Searches within the answer because this first one may still carry the echoed command.
    ASSERT_NE(at("ATE0").find("\r\nOK\r\n"), std::string::npos);
}
