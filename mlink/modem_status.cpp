// Owns modem status reporting (see modem_status.h).
#include "mlink/modem_status.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/fd_io.h"
#include "common/instance.h"
#include "common/log.h"
#include "mlink/at_exchange.h"
#include "mlink/led_device.h"
#include "mlink/state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Appends to a fixed buffer without allocating; `ok` turns false once something did not fit.
struct fixed_writer {
    char* out;
    size_t size;
    size_t len = 0;
    bool ok = true;

    // Stops at the terminator or after max characters, whichever comes first, so a fixed-size
    // field can be passed with its own size and is not read past its end.
    void text(const char* s, size_t max)
    {
        for (size_t i = 0; i < max && s[i]; ++i)
            byte(s[i]);
    }
    void number(int value)
    {
        // Ten digits hold any 32-bit value; the sign goes straight to the output and takes no room
        // here.
        char digits[12];
        size_t n = 0;
        // Negating in unsigned arithmetic keeps the most negative int defined, where -value would
        // overflow.
        unsigned int v = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0) byte('-');
        while (n)
            byte(digits[--n]);
    }
    void byte(char c)
    {
        // One byte stays reserved for the terminator: a size of 4 takes three characters. The text
        // is terminated after each byte, so a cut result is still a valid string.
        if (len + 1 >= size) {
            ok = false;
            return;
        }
        out[len++] = c;
        out[len] = '\0';
    }
};

// A missing entry leaves value as it was; an entry that does not start with a number sets it to 0.
void read_int_entry(const std::string& path, const char* key, int& value)
{
    std::string text;
    if (read_config_entry(path, key, text, 32) == 0) value = std::atoi(text.c_str());
}

// A missing entry leaves out untouched and a long one is cut to fit. size must be at least 1.
void read_text_entry(const std::string& path, const char* key, char* out, size_t size)
{
    std::string text;
    if (read_config_entry(path, key, text, static_cast<long>(size)) != 0) return;
    size_t n = std::min(text.size(), size - 1);
    text.copy(out, n);
    out[n] = '\0';
}

const char* const led_names[3] = {"SEVEN", "EIGHT", "NINE"};

} // namespace

modem_status_state& modem_status()
{
    static modem_status_state s;
    return s;
}

// Gives the strength, -1 when the answer holds no number after the colon, or -2 when it does not
// belong to cmd. With "AT+CSQ" the answer must contain "+CSQ"; "+CSQ: 17,99" then gives 17.
int parse_signal_answer(const char* answer, const char* cmd)
{
    const char* plus = cmd ? std::strchr(cmd, '+') : nullptr;
    if (!answer || !plus || !std::strstr(answer, plus)) return -2;
    const char* colon = std::strchr(answer, ':');
    if (!colon) return -2;
    // The value starts two characters after the colon; never step past the terminator.
    const char* value = colon + 1;
    if (*value) ++value;
    int strength = 0;
    char comma = 0;
    // One conversion is enough, so a bare "17" without a comma counts too.
    if (std::sscanf(value, "%d%c", &strength, &comma) < 1) return -1;
    return strength;
}

// The comparison is strict: with thresholds 6, 14 and 23, a strength of 20 lights outputs 7 and 8,
// and 14 lights only 7. The upper limit keeps 99, the standard's "not known", from lighting
// everything.
bool led_lit(int output, int strength)
{
    if (output < 7 || output > 9) return false;
    return strength > modem_status().led_threshold[output - 7] && strength < 50;
}

int init_led_thresholds()
{
    modem_status_state& st = modem_status();
    st.led_threshold[0] = 6;
    st.led_threshold[1] = 14;
    st.led_threshold[2] = 23;
    return 1;
}

// Returns 0 only when the device cannot be opened; an output that fails is logged and the others
// are still set.
int toggle_gpio_pins(int strength)
{
    TLOGP(5, "Toggle GPIO LED Pin: %d", strength);
    int fd = led_device_open();
    if (fd < 0) {
        TLOGP(3, "Unable to open LED device\n");
        return 0;
    }
    for (int output = 7; output <= 9; ++output) {
        bool on = led_lit(output, strength);
        if (led_device_set(fd, output, on) < 0)
            debug_log(3, "GPIO %s set to %s Failed\n", led_names[output - 7], on ? "ON" : "OFF");
    }
    led_device_close(fd);
    return 1;
}

void update_signal_strength(int fd)
{
    mlink_state& st = mlink();
    TLOG(4, "Update signal strength.");
    const std::string& cmd = st.signal_strength_cmd;
    if (write_command_line(fd, cmd.c_str()) != 0) return;
    livelog(cmd.c_str(), "SEND");
    clock_sleep(1);
    std::string answer = read_modem_output(fd);
    if (answer.empty()) return;
    const char* buf = answer.c_str();
    livelog(buf, "RECV");
    int strength = parse_signal_answer(buf, cmd.c_str());
    // -2 keeps the last value and LEDs, while -1 is stored as "-1" and turns the LEDs off.
    if (strength != -2) {
        toggle_gpio_pins(strength);
        std::snprintf(st.sig_val, sizeof st.sig_val, "%d", strength);
    }
    // The read may also have picked up unasked reports, so the whole text is dispatched even when
    // it held no signal value.
    check_response_for_events(buf);
}

// Returns the length without the terminator, or -1 when the text does not fit. The keys are those
// read_sms_stats reads back at start.
int format_sms_stats(char* out, size_t size)
{
    if (!out || size == 0) return -1;
    const mlink_state& st = mlink();
    fixed_writer w{out, size};
    out[0] = '\0';
    w.text("sigVal=", 16);
    w.text(st.sig_val, sizeof st.sig_val);
    w.text("\nsmsCount=", 16);
    w.number(st.sms_count);
    w.text("\nsend_rate=", 16);
    w.number(st.send_rate);
    w.text("\nrecv_rate=", 16);
    w.number(st.recv_rate);
    w.text("\nsim_status=", 16);
    w.text(st.sim_status, sizeof st.sim_status);
    w.byte('\n');
    return w.ok ? static_cast<int>(w.len) : -1;
}

// Meant to run inside a signal handler, hence the stack buffer, the prepared paths and the plain
// system calls.
void write_sms_stats()
{
    const char* path = modem_status().stats_path;
    if (!path[0]) return;
    char text[256];
    int len = format_sms_stats(text, sizeof text);
    if (len < 0) return;
    // Written aside and renamed over the file: a SIGTERM that cuts the handler short (msghub stops mlink
    // whenever it likes) leaves the old file whole, never an empty one for the next start to read.
    const char* aside = modem_status().stats_signal_path;
    // The interrupted code may be about to look at errno, so it gets its own value back.
    int saved_errno = errno;
    int fd = ::open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        int done = 0;
        while (done < len) {
            ssize_t n = ::write(fd, text + done, static_cast<size_t>(len - done));
            // An error leaves done short of len, which prevents the rename below.
            if (n <= 0) break;
            done += static_cast<int>(n);
        }
        if (::close(fd) == 0 && done == len) ::rename(aside, path);
    }
    errno = saved_errno;
}

namespace {

struct published_stats {
    bool written = false;
    char text[256] = {};
    char sim_status[30] = {};
    time_t at = 0; // scaled clock seconds
};

constexpr time_t publish_interval = 10;

} // namespace

// Unchanged text is not rewritten, and a change within 10 seconds of the last write is held back
// unless the SIM status changed. After a write at 100, a new signal value at 104 waits for the
// first call at 110 or later.
void publish_sms_stats()
{
    static published_stats last;
    const char* path = modem_status().stats_path;
    if (!path[0]) return;
    char text[sizeof last.text];
    if (format_sms_stats(text, sizeof text) < 0) return;
    if (last.written && std::strcmp(text, last.text) == 0) return;
    const mlink_state& st = mlink();
    bool sim_changed = std::strcmp(st.sim_status, last.sim_status) != 0;
    time_t now = clock_seconds();
    // A negative difference means the clock was set back; writing then avoids a long silence.
    if (last.written && !sim_changed && now - last.at >= 0 && now - last.at < publish_interval) return;
    std::string temporary = std::string(path) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool ok = write_all(fd, text);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    // Recorded only after the rename succeeded, so a failed write is tried again at the next call.
    last.written = true;
    std::snprintf(last.text, sizeof last.text, "%s", text);
    std::snprintf(last.sim_status, sizeof last.sim_status, "%s", st.sim_status);
    last.at = now;
}

// Must run before the stats are written: until it sets the path, both writers return without doing
// anything. Entries missing from the file keep their current values.
void read_sms_stats(int index)
{
    std::string logical = "/var/run/sms_stats_modem" + std::to_string(index);
    std::string real = instance_path(logical);
    modem_status_state& status = modem_status();
    size_t n = std::min(real.size(), sizeof status.stats_path - 1);
    real.copy(status.stats_path, n);
    status.stats_path[n] = '\0';
    // Built here because the handler must not allocate. The suffix differs from the ".tmp" of
    // publish_sms_stats, so a signal in the middle of a publish does not touch its half-written
    // file.
    std::snprintf(status.stats_signal_path, sizeof status.stats_signal_path, "%s.sig", status.stats_path);

    mlink_state& st = mlink();
    read_text_entry(logical, "sigVal", st.sig_val, sizeof st.sig_val);
    read_int_entry(logical, "smsCount", st.sms_count);
    read_int_entry(logical, "send_rate", st.send_rate);
    read_int_entry(logical, "recv_rate", st.recv_rate);
    read_text_entry(logical, "sim_status", st.sim_status, sizeof st.sim_status);
}

// Takes a signal value from any modem output, such as 17 from "+CSQ: 17,99", without changing the
// LEDs. text must not be null.
void note_signal_in_output(const char* text)
{
    const char* csq = std::strstr(text, "CSQ:");
    if (!csq) return;
    int strength = 0;
    const char* value = std::strstr(csq, ": ");
    if (value && std::sscanf(value + 2, "%d,", &strength) == 1)
        std::snprintf(mlink().sig_val, sizeof mlink().sig_val, "%d", strength);
}

// Counts parts for the send rate, whereas count_sent_message adds to the running total kept in the
// stats file.
void count_sent_part()
{
    ++mlink().sent_count;
}

void count_sent_message()
{
    ++mlink().sms_count;
}

void count_received_message()
{
    ++mlink().recv_count;
}

// minutes must not be 0. The division drops the remainder: 7 parts in 5 minutes give a rate of 1.
// Clearing both counters starts the next period.
void close_rate_period(int minutes)
{
    mlink_state& m = mlink();
    m.send_rate = m.sent_count / minutes;
    m.recv_rate = m.recv_count / minutes;
    m.sent_count = 0;
    m.recv_count = 0;
}

// Keeps its own copy, cut to max_signal_command characters. The command needs a "+", or
// parse_signal_answer rejects each answer to it.
void set_signal_strength_command(std::string_view command)
{
    mlink().signal_strength_cmd = std::string(command.substr(0, max_signal_command));
}
