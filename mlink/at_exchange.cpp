// Owns the AT command exchange with the modem (see at_exchange.h).
#include "mlink/at_exchange.h"

#include "common/clock.h"
#include "common/fd_io.h"
#include "common/log.h"
#include "common/text.h"
#include "mlink/final_results.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/select.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int response_size = 2048;
constexpr int command_timeout = 30;
constexpr int max_busy_retries = 30;
constexpr int max_attempts = 4;
constexpr const char* busy_answer = "+CME ERROR: 515";

bool response_complete(const char* text, const char* pattern)
{
    if (!pattern) return contains_text(text, "OK");
    const char* at = std::strstr(text, pattern);
    return at && std::strstr(at, "OK");
}

bool response_failed(const char* text)
{
    return contains_text(text, "ERROR") || contains_text(text, "+CMS ERROR:") || contains_text(text, "+CME ERROR:");
}

line_handlers& handlers()
{
    static line_handlers h;
    return h;
}

// Direct deliveries are handled one at a time, in the order the modem sent them. Acknowledging one is
// itself an exchange whose answer can carry the next messages, and a read of the line may end inside a
// message (a full buffer, a burst still on its way): so every text goes to one stream, only the
// outermost call hands messages from it to the handler, and a message whose rest has not come yet
// stays at the stream's start until the next text brings it.
struct delivery_stream {
    std::string pending;  // text not yet handed to the handler, in the order it was read
    bool running = false; // a delivery is being handled: texts read meanwhile only join the stream
};

delivery_stream& stream()
{
    static delivery_stream s;
    return s;
}

constexpr std::string_view cmt_tag = "+CMT:";
// Far more than the longest message: what waits longer than this for its rest is no message.
constexpr size_t max_unfinished = 4096;

// The start of a "+CMT:" cut off at the very end of a read ("\r\n+CM"), at the start of a line.
size_t cut_tag_start(std::string_view text)
{
    for (size_t n = std::min(text.size(), cmt_tag.size() - 1); n > 0; --n) {
        size_t at = text.size() - n;
        if (text.substr(at) == cmt_tag.substr(0, n) && (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r'))
            return at;
    }
    return std::string_view::npos;
}

// Hands every message of the stream to the handler; what stays is the start of one still unfinished.
void deliver_from_stream(delivery_result (*deliver)(const char*))
{
    delivery_stream& s = stream();
    while (true) {
        size_t at = s.pending.find(cmt_tag);
        if (at == std::string::npos) {
            size_t cut = cut_tag_start(s.pending);
            s.pending.erase(0, cut == std::string::npos ? s.pending.size() : cut);
            return;
        }
        std::string work = s.pending.substr(at);
        s.pending.clear(); // texts read by the handler's own exchanges land here, behind `work`
        std::string unfinished;
        for (size_t p = 0; p != std::string::npos; p = work.find(cmt_tag, p + 1)) {
            if (deliver(work.c_str() + p) != delivery_result::unfinished) continue;
            unfinished = work.substr(p);
            break;
        }
        if (unfinished.empty()) {
            size_t cut = cut_tag_start(work);
            if (cut != std::string::npos) s.pending.insert(0, work.substr(cut));
            continue;
        }
        if (unfinished.size() > max_unfinished) {
            // Its header promised more than any message holds: it is dropped, and the messages that
            // came behind it are looked for again.
            TLOGP(2, "Direct delivery never completed; dropped: [%.*s]", 200, unfinished.c_str());
            s.pending.insert(0, unfinished.substr(cmt_tag.size()));
            continue;
        }
        bool more = !s.pending.empty();
        s.pending.insert(0, unfinished);
        if (!more) return; // its rest comes with the next text
    }
}

void dispatch_deliveries(const char* text)
{
    const line_handlers& h = handlers();
    delivery_stream& s = stream();
    if (!h.route) return;
    if (s.running) {
        s.pending += text; // it may be the rest of the message being handled
        return;
    }
    bool tagged = std::strstr(text, "+CMT:") != nullptr;
    if (!tagged && s.pending.empty() && cut_tag_start(text) == std::string_view::npos) return;
    delivery_route route = h.route();
    delivery_result (*deliver)(const char*) = route == delivery_route::pdu_mode    ? h.pdu_mode_delivery
                                              : route == delivery_route::text_mode ? h.text_mode_delivery
                                                                                   : nullptr;
    // Held (a sender waits for its prompt) the text is left alone: the sender hands it on later.
    if (!deliver) return;
    s.pending += text;
    s.running = true;
    deliver_from_stream(deliver);
    s.running = false;
}

long elapsed_since(time_t start)
{
    return static_cast<long>(clock_seconds() - start);
}

// The write step shared by both command functions: up to 4 writes, 5 seconds apart.
bool write_command_with_retries(int fd, const char* cmd, bool quiet)
{
    for (int writes = 1;; ++writes) {
        if (at_command_write(fd, cmd) == 0) return true;
        if (writes == max_attempts) return false;
        if (!quiet) TLOGP(3, "Error writing commad to modem:[%s]. Will try again\n", cmd);
        clock_sleep(5);
    }
}

// Sends the command until it is answered "OK": 0, or -1 after 4 failed attempts or 30 busy answers.
int command_until_ok(int fd, const char* cmd, char* buf, int size, bool quiet)
{
    int attempts = 0;
    busy_retry busy;
    while (true) {
        if (attempts > max_attempts - 1) {
            TLOGP(3, "Error sending commad to modem:[%s].\n", cmd);
            return -1;
        }
        if (!write_command_with_retries(fd, cmd, quiet)) return -1;
        std::memset(buf, 0, static_cast<size_t>(size) + 1);
        int rc = wait_for_response(fd, buf, size, nullptr, command_timeout);
        if (rc > 0) {
            if (!quiet) TLOGP(3, "Response:[%s].\n", buf);
            if (contains_text(buf, "OK")) return 0;
        }
        if (contains_text(buf, busy_answer)) TLOGP(5, "Buff: [%s]", buf);
        busy_verdict verdict = busy.after(buf);
        if (verdict == busy_verdict::give_up) return -1;
        if (verdict == busy_verdict::ask_again) continue;
        if (!quiet) TLOGP(3, "Response timed out.\n");
        ++attempts;
    }
}

} // namespace

void set_line_handlers(const line_handlers& h)
{
    handlers() = h;
    stream() = delivery_stream{};
}

busy_verdict busy_retry::after(const char* answer)
{
    if (!contains_text(answer, busy_answer)) return busy_verdict::not_busy;
    TLOGP(4, "Modem Busy. Retry: %d", count_);
    if (++count_ == max_busy_retries) return busy_verdict::give_up;
    clock_sleep(10);
    return busy_verdict::ask_again;
}

int write_command_line(int fd, const char* cmd)
{
    return write_all(fd, cmd) && write_all(fd, "\r") ? 0 : -1;
}

int at_command_write(int fd, const char* cmd)
{
    TLOGP(3, "Writing command to modem: [%s]", cmd);
    if (write_command_line(fd, cmd) != 0) {
        TLOGP(3, "Error writing command to modem: [%s]", cmd);
        return -1;
    }
    livelog(cmd, "SEND");
    return 0;
}

int write_bytes_to_modem(int fd, const char* data, int length)
{
    if (length < 0) length = 0;
    std::string text(data, static_cast<size_t>(length));
    TLOGP(5, "Writing [%d] bytes of [%s] to modem", length, text.c_str());
    if (!write_all(fd, text) || !write_all(fd, "\r")) {
        TLOGP(3, "Error writing command to modem: [%s]", text.c_str());
        return -1;
    }
    livelog(text.c_str(), "SEND");
    return 0;
}

int read_modem_buffer(int fd, char* buf, int size)
{
    if (size <= 1) {
        TLOGP(4, "bufsize too small. bufsize: %d", size);
        return -1;
    }
    std::memset(buf, 0, static_cast<size_t>(size));
    ssize_t n = read(fd, buf, static_cast<size_t>(size - 1));
    if (n < 0) {
        TLOGP(5, "Error reading modem buffer. bufsize: %d", size);
        return -1;
    }
    if (n == 0) {
        TLOGP(5, "No bytes read from modem buffer. bufsize: %d", size);
        return 0;
    }
    for (ssize_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(buf[i]);
        if (c < 0x20 && c != '\r' && c != '\n') buf[i] = ' ';
    }
    return static_cast<int>(n);
}

std::string read_modem_output(int fd)
{
    constexpr int max_reads = 32;
    std::string text;
    char buf[response_size];
    bool waited = false;
    for (int reads = 0; reads < max_reads; ++reads) {
        int n = read_modem_buffer(fd, buf, response_size);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (text.empty() || text.back() == '\n' || waited) break;
        waited = true;
        clock_sleep(1);
    }
    return text;
}

int read_from_modem(int fd, char* buf, int size, int timeout)
{
    if (size <= 1) return -1;
    std::memset(buf, 0, static_cast<size_t>(size));
    if (fd < 0 || fd >= FD_SETSIZE) {
        TLOGP(4, "select() errno: %d\n", EBADF);
        return -4;
    }
    struct timeval tv;
    tv.tv_sec = timeout < 0 ? 0 : timeout;
    tv.tv_usec = 0;
    for (int attempt = 1;; ++attempt) {
        fd_set readfds;
        FD_ZERO(&readfds);
        FD_SET(fd, &readfds);
        errno = 0;
        int rc = clock_select(fd + 1, &readfds, nullptr, nullptr, &tv);
        if (rc < 0) {
            int err = errno;
            TLOGP(4, "select() errno: %d\n", err);
            if (err != EINTR) return -4;
            if (attempt >= 4) return -3;
            clock_sleep(3);
            continue;
        }
        if (rc == 0) {
            TLOGP(4, "select() timed out\n");
            return -2;
        }
        clock_sleep(1);
        int n = read_modem_buffer(fd, buf, size);
        TLOGP(5, "Read modem buffer: [%s], bytes read: %d, bufsize: %d", buf, n, size);
        if (n < 0) return -1;
        if (n == 0) {
            TLOGP(4, "Error! No bytes read. c: %d, errno: %d", n, errno);
            return 0;
        }
        return n;
    }
}

int wait_for_response(int fd, char* buf, int size, const char* pattern, int timeout)
{
    time_t start = clock_seconds();
    std::memset(buf, 0, static_cast<size_t>(size));
    int remaining = timeout;
    int length = 0;
    bool ok = false;
    while (true) {
        int n = read_from_modem(fd, buf + length, size - length - 1, remaining);
        if (n < 0) {
            TLOGP(3, "Error reading tty. returned error: %d\n", n);
            // What did arrive may be a message delivered directly or a SIM change; none of the callers
            // looks at the buffer after -2, so it is dispatched here or never.
            if (length > 0) {
                livelog(buf, "RECV");
                check_response_for_events(buf);
            }
            return -2;
        }
        if (n == 0) TLOGP(3, "Timed out waiting for select\n");
        TLOGP(3, "response:[%s]\n", buf);
        length = static_cast<int>(std::strlen(buf));
        if (response_complete(buf, pattern)) {
            ok = true;
            break;
        }
        if (response_failed(buf) || length >= size - 2) break;
        long elapsed = elapsed_since(start);
        if (elapsed > timeout) {
            TLOGP(3, "Timed out waiting for response\n");
            break;
        }
        remaining = timeout - static_cast<int>(elapsed);
    }
    if (length > 0) {
        livelog(buf, "RECV");
        check_response_for_events(buf);
    }
    if (length >= size - 1) TLOGP(3, "Response buffer full. May have lost data. Response:[%s]\n", buf);
    if (ok) return length;
    TLOGP(3, "No valid response received\n");
    return -1;
}

int modem_wait_for_expected_response(int fd, char* out, int outsize, const char* pattern, int timeout, int check_events)
{
    time_t start = clock_seconds();
    char local[response_size];
    std::memset(local, 0, sizeof local);
    TLOGP(5, "Waiting for response: %s", pattern ? pattern : "");
    if (outsize >= response_size) {
        TLOGP(3, "Return buffer too large.");
        return -1;
    }
    int remaining = timeout;
    int length = 0;
    int result = 0;
    while (true) {
        int n = read_from_modem(fd, local + length, outsize - length - 1, remaining);
        // Once the modem has answered, running out of time in select is the time-out of this wait,
        // not a dead line: the caller must not take an answered "ERROR" for silence.
        if (n == -2 && length > 0) {
            TLOGP(3, "Timed out waiting for response.");
            result = -1;
            break;
        }
        if (n < 0) {
            TLOGP(3, "Error reading tty");
            return -2;
        }
        length = static_cast<int>(std::strlen(local));
        if (!pattern || contains_text(local, pattern)) break;
        // An answer that ends the exchange without the text waited for ("+CMS ERROR: 305" to AT+CMGS)
        // will not be followed by it: waiting out the time-out would only hold up the queue.
        if (find_final_result(local).kind != final_result_kind::none) {
            TLOGP(3, "Final result instead of [%s]: [%s]", pattern, local);
            result = -1;
            break;
        }
        if (length >= outsize - 2) {
            TLOGP(4, "Return buffer overflow.");
            result = -1;
            break;
        }
        long elapsed = elapsed_since(start);
        if (elapsed > timeout) {
            TLOGP(3, "Timed out waiting for response.");
            result = -1;
            break;
        }
        remaining = timeout - static_cast<int>(elapsed);
    }
    if (length == 0) {
        result = -2;
    } else {
        livelog(local, "RECV");
        if (check_events == 1) check_response_for_events(local);
    }
    if (out && outsize > 0) {
        std::memset(out, 0, static_cast<size_t>(outsize));
        std::memcpy(out, local, std::min(static_cast<size_t>(length), static_cast<size_t>(outsize - 1)));
    }
    if (length >= outsize - 1) TLOGP(3, "Response buffer full. May have lost data. Response:[%s]", local);
    return result < 0 ? result : length;
}

int issue_command_and_wait_for_OK(int fd, const char* cmd)
{
    TLOGP(3, "Command:[%s].\n", cmd);
    char buf[response_size];
    return command_until_ok(fd, cmd, buf, response_size - 1, false);
}

int issue_command_and_return_OK_response(int fd, const char* cmd, char* buf, int size)
{
    return command_until_ok(fd, cmd, buf, size, true);
}

void issue_command_to_modem(const char* cmd)
{
    if (!handlers().modem_fd) return;
    int fd = handlers().modem_fd();
    for (int tries = 0; tries < 3; ++tries) {
        bool written = write_command_line(fd, cmd) == 0;
        system_log(LOG_DEBUG, "debug: %s: %s: Sent cmd:[%s]", source_basename(__FILE__), "issue_command_to_modem", cmd);
        livelog(cmd, "SEND");
        if (!written) continue;
        clock_sleep(1);
        std::string answer = read_modem_output(fd);
        if (answer.empty()) continue;
        livelog(answer.c_str(), "RECV");
        check_response_for_events(answer.c_str());
        if (contains_text(answer.c_str(), "OK")) {
            system_log(LOG_DEBUG, "debug: %s: %s: modem response:[%s], tty:[%s]", source_basename(__FILE__),
                       "issue_command_to_modem", answer.c_str(), logging().tty.c_str());
            return;
        }
    }
}

void cancel_pending_prompt(int fd)
{
    constexpr char escape = 0x1B;
    constexpr int max_reads = 10;
    if (!write_all(fd, std::string_view(&escape, 1))) {
        TLOGP(3, "Error writing ESC to modem.");
        return;
    }
    livelog("<ESC>", "SEND");
    std::string drained;
    for (int reads = 0; reads < max_reads; ++reads) {
        clock_sleep(1);
        std::string more = read_modem_output(fd);
        if (more.empty()) break;
        drained += more;
    }
    if (drained.empty()) return;
    TLOGP(4, "Drained from the line before the first command:[%s]", drained.c_str());
    livelog(drained.c_str(), "RECV");
    check_response_for_events(drained.c_str());
}

void check_response_for_events(const char* text)
{
    if (!text || !*text) return;
    const line_handlers& h = handlers();
    dispatch_deliveries(text);
    if (h.stored_announcement) h.stored_announcement(text);
    if (h.sim_state) h.sim_state(text);
    if (contains_text(text, "+CDS:")) TLOGP(3, "Send Status Report Received:[%s]\n", text);
}

send_verdict classify_send_response(const char* text)
{
    if (!text) return send_unrecognised;
    if (handlers().sim_state) handlers().sim_state(text);
    if (contains_text(text, "+CMGS:") || contains_text(text, "OK")) return send_accepted;
    if (contains_text(text, "+CMS ERROR: 42") || contains_text(text, "+CMS ERROR: 512") ||
        contains_text(text, "+CMS ERROR: 513"))
        return send_congestion;
    if (contains_text(text, "ERROR")) return send_error;
    return send_unrecognised;
}
