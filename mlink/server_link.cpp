// Owns the link to msghub: report socket, command port, command datagrams, dialing limit and the
// time-setting message (see server_link.h).
#include "mlink/server_link.h"

#include "common/wire/meeting_points.h"

#include "common/conf.h"
#include "common/instance.h"
#include "common/job_handout.h"
#include "common/log.h"
#include "common/text.h"
#include "mlink/modem_setup.h"
#include "mlink/modem_status.h"
#include "mlink/send_queue.h"
#include "mlink/state.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The receive buffer includes one byte for the terminator, so the longest command accepted is 5119
// bytes. A longer datagram is dropped whole.
constexpr size_t datagram_size = 5120;
constexpr const char* time_setting_body = "TIMESETTINGS_LOOP_BACK_MSG";

// The text after the space that ends the second word ("cmd set_pdu_mode 1" gives "1"); none when
// the text has fewer than three words.
const char* rest_after_second_word(const char* text)
{
    const char* p = text;
    // Each round skips spaces and then one word, so after two rounds p stands on the space before
    // the third word. Several spaces before or between the first two words do no harm.
    for (int word = 0; word < 2; ++word) {
        while (*p == ' ')
            ++p;
        if (!*p) return nullptr;
        while (*p && *p != ' ')
            ++p;
    }
    // Just one space is skipped here, so further spaces stay at the front of the result. A text
    // that ends right after that space counts as having no third word.
    if (*p != ' ' || !p[1]) return nullptr;
    return p + 1;
}

// A missing or non-numeric third word gives 0. For the dialing limit that means no limit, because
// check_number_length only applies a limit above 0.
int number_after_second_word(const char* text)
{
    const char* rest = rest_after_second_word(text);
    return rest ? std::atoi(rest) : 0;
}

void take_signal_strength_command(const char* text)
{
    TLOG(3, "Signal strength requested");
    if (!contains_text(text, "AT") && !contains_text(text, "at")) return;
    // Everything after the second word is the modem command, spaces included, so a command made of
    // several words arrives uncut.
    const char* rest = rest_after_second_word(text);
    if (!rest) return;
    set_signal_strength_command(rest);
}

// The "cmd" forms; false when none of their keywords is in the text, so it goes to the job handler.
bool process_modem_command(const char* text)
{
    // The keywords are searched anywhere in the text and the first match wins, so the order of the
    // tests decides when a text holds more than one of them.
    mlink_state& m = mlink();
    TLOG(2, "Process CMD");
    if (contains_text(text, "signal_strength_cmd")) {
        take_signal_strength_command(text);
    } else if (contains_text(text, "reset_modem")) {
        TLOG(2, "Modem reset requested from Msghub.");
        resetmodem(m.ttyfd);
    } else if (contains_text(text, "set_international_num_dial")) {
        TLOG(3, "Setting international number dialing.");
        m.max_digits = number_after_second_word(text);
    } else if (contains_text(text, "set_pdu_mode")) {
        TLOG(3, "PDU/Text mode changed.");
        set_wanted_message_format(number_after_second_word(text));
    } else {
        return false;
    }
    return true;
}
} // namespace

// Returns a UDP socket bound to the loopback address, so only processes on this machine can reach
// it, or -1. The port comes from instance_port. The caller owns the descriptor, and
// msghub_process_cmds reads it as commfd.
int msghub_open_commfd()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(instance_port(mlink_port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        TLOGP(3, "bind fails\n");
        return -1;
    }
    // Non-blocking mode lets msghub_process_cmds return at once when no datagram is waiting,
    // instead of stalling its caller.
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

void msghub_process_cmds()
{
    // The zeroed buffer and the read limit of one byte less than its size keep the text
    // terminated, which the string searches below rely on.
    char buf[datagram_size] = {};
    // MSG_TRUNC reports the datagram's real length, so an over-long one is recognised rather than
    // acted on as its first 5119 bytes.
    ssize_t n = recv(mlink().commfd, buf, datagram_size - 1, MSG_TRUNC);
    if (n < 0) return;
    if (n == 0) {
        TLOG(3, "Empty datagram from Msghub ignored.");
        return;
    }
    if (static_cast<size_t>(n) > datagram_size - 1) {
        TLOG(2, "Datagram from Msghub too long (%zd bytes), ignored.", n);
        return;
    }
    TLOG(2, "Processing command from Msghub: [%s]", buf);
    // Both conditions are needed: a text that contains "cmd" but none of the modem keywords still
    // goes on to the job handler. A modem command that was carried out returns here and leaves the
    // handout alone.
    if (contains_text(buf, "cmd") && process_modem_command(buf)) return;
    TLOG(2, "Finished processing message from msghub");
    sendqueue_jobs_process_cmd(buf);
    // Queued and listed, or refused: msghub need not give it to a next daemon.
    clear_handout(buf);
}

// A missing file leaves max_digits as it was. Reading stops at the first line that mentions either
// setting, so a disable line placed before max-digits wins, and the reverse.
void read_international_dialing()
{
    FILE* file = std::fopen(instance_path("/var/config/international_dialing").c_str(), "r");
    if (!file) return;
    char line[30];
    while (std::fgets(line, sizeof line, file)) {
        if (contains_text(line, "int-dialing=disable")) {
            mlink().max_digits = 0;
            break;
        }
        if (contains_text(line, "max-digits")) {
            // The pattern must match from the start of the line. If no number can be read,
            // max_digits keeps its value, and the search ends all the same.
            std::sscanf(line, "max-digits=%d", &mlink().max_digits);
            break;
        }
    }
    std::fclose(file);
}

// The caller's number is rewritten even when the answer is 0. "+49 (170) 12-34" becomes
// "+491701234", which counts as 9 digits; with max_digits 8 it is too long, and with 0 it passes.
int check_number_length(std::string& number)
{
    std::string stripped;
    size_t from = 0;
    if (!number.empty() && number[0] == '+') {
        stripped = "+";
        from = 1;
    }
    for (size_t i = from; i < number.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(number[i]))) stripped += number[i];
    number = stripped;
    // The leading "+" is not a digit and does not count towards the limit; `from` is 1 exactly
    // when it is there.
    int digits = static_cast<int>(stripped.size() - from);
    int limit = mlink().max_digits;
    return limit > 0 && digits > limit ? 0 : 1;
}

// Builds a job in the text form that datagrams from msghub take and passes it straight to the job
// handler, so the message to the SIM's own number is queued like other jobs. Nothing is sent when
// the number cannot be read or has no digit.
void send_time_setting_sms()
{
    std::string number;
    if (read_config_entry(modem_settings_path(), "sim_number", number, 128) != 0 || !has_digit(number.c_str())) return;
    char text[256];
    // The length field is computed from the body (26 here), so the two cannot drift apart when the
    // body text changes.
    std::snprintf(text, sizeof text, "message 0^|^%s^|^0^|^%zu^|^%s", number.c_str(), std::strlen(time_setting_body),
                  time_setting_body);
    sendqueue_jobs_process_cmd(text);
}
