// Owns the front end's settings commands (see frontend_settings.h).
#include "msghub/face/frontend_settings.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/process.h"
#include "common/wire/meeting_points.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The push agent's lines name the front end's command module, as the device's logs always did.
constexpr const char* agent_log_source = "Parse_Cgi";
constexpr size_t signal_command_max = 75; // "cmd signal_strength_cmd " and the command in 99 characters

// A value written into a settings file must stay on its line.
bool one_line(std::string_view value)
{
    // An empty value passes; only a carriage return or line feed is refused.
    return value.find_first_of("\r\n") == std::string_view::npos;
}

void agent_log(int line, const char* message)
{
    debug_log(5, "debug: %s: %d: %s: %s", agent_log_source, line, "parse", message);
}

// The value reaches the push agent as one field of its command and the settings file as one line.
std::string set_sms_timer(field_reader& words)
{
    std::optional<std::string> value = words.word();
    // The delimiter is refused because the value is sent with "^|^" behind it, and a second one
    // inside would end the field early.
    if (!value || value->size() > timer_value_max || !one_line(*value) ||
        value->find(command_field_delimiter) != std::string::npos)
        return reply_error;
    // The result is not looked at, so the timeout is saved for the agent's next start even when no
    // agent is there to receive the datagram.
    sendmessagetohttpclient("set-sms-timer  " + *value + std::string(command_field_delimiter));
    set_config_key(http_server_conf, "timeout", *value);
    return reply_success;
}

// Tells the inbox logger first, then ends the agent by its pid file or, failing that, by the pid
// this instance remembers. Either pid is signalled only after is_own_httpclient has confirmed it.
void stop_httpclient(const frontend_links& links)
{
    links.send_to_inbox_logger(4, 0);
    agent_log(__LINE__, "Stop Http-Client");
    pid_t pid = pidfile_get_pid(httpclient_pid_file);
    // The lower bound matters: kill with 0 or -1 would signal a whole process group or every
    // process within reach.
    if (pid >= 1 && links.is_own_httpclient(pid)) {
        kill(pid, SIGTERM);
    } else {
        agent_log(__LINE__, "Error reading Http-Client pid.");
        // Not by name: only the agent this instance started.
        pid_t started = *links.httpclient_pid;
        if (started > 0 && links.is_own_httpclient(started)) kill(started, SIGTERM);
        *links.httpclient_monitored = 0;
        // Gives the agent two seconds to end, since the WNOHANG wait below does not block. The
        // remembered pid is cleared only if that wait reaped the child, so a slower one stays
        // known.
        clock_sleep(2);
        if (started > 0 && waitpid(started, nullptr, WNOHANG) == started) *links.httpclient_pid = 0;
    }
    // If -1 is read back on a later stop, it fails the pid >= 1 test and the remembered pid is
    // used instead.
    pidfile_set_pid(httpclient_pid_file, -1);
}

// Blocks the caller for two seconds between the notice to the logger and the start, then records
// the new pid, which stop_httpclient falls back on.
void start_httpclient(const frontend_links& links)
{
    links.send_to_inbox_logger(4, 1);
    clock_sleep(2);
    agent_log(__LINE__, "Starting Http-Client");
    *links.httpclient_pid = start_process_pid("/bin/http-client");
    *links.httpclient_monitored = 1;
}

// Stores the new status and starts or stops the agent only on a change between "enable" and
// "disable"; a repeated "enable" therefore does not start a second agent.
std::string set_sms_status(frontend_state& state, field_reader& words)
{
    std::optional<std::string> status = words.word();
    if (!status) return state.links.book->ab_status;
    if (!one_line(*status)) return reply_error;
    std::string old;
    // Has to be read before the write below, otherwise old and new would be equal and neither
    // branch could run.
    read_conf_value(http_server_conf, "status", old, 256);
    set_config_key(http_server_conf, "status", *status);
    if (*status == "disable" && old == "enable") stop_httpclient(state.links);
    if (*status == "enable" && old == "disable") start_httpclient(state.links);
    return reply_success;
}

// Writes the text to a file beside the file and renames it over it.
bool replace_file(const std::string& real, const std::string& text)
{
    // The temporary file sits in the same directory because rename replaces a file in one step
    // only within a file system; a reader sees the old text or the new, not a half-written one.
    std::string tmp = real + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    // mkstemp creates the file with mode 0600, which would shut out readers under other users once
    // it is renamed into place.
    fchmod(fd, 0644);
    // A short write counts as a failure, so a full disk leaves the old file in use.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands on the left of the && so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), real.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Every line of the settings file through `change` (the line without its line end; a changed line
// gets one); false when the file cannot be read or replaced.
template <class Change> bool rewrite_dialing_file(Change change)
{
    const std::string real = instance_path(international_dialing_file);
    std::ifstream in(real);
    if (!in) return false;
    std::string out, line;
    while (std::getline(in, line)) {
        // getline reaches the end of the file only on a last line without a line end. For "a\nb"
        // the flag is true for a and false for b, so an unchanged file is written back byte for
        // byte.
        bool ended = !in.eof();
        std::optional<std::string> changed = change(line);
        out += changed ? *changed + "\n" : line + (ended ? "\n" : "");
    }
    return replace_file(real, out);
}

// Each modem is told the digit limit alone, not the int-dialing setting; switching dialing off
// reaches them as a limit of 0. The replies are not looked at.
void notify_dialing(const frontend_state& state)
{
    const std::string command = "cmd set_international_num_dial " + std::to_string(*state.links.max_digits);
    for (int modem = 1; modem <= state.links.number_of_modems; ++modem)
        state.links.send_to_mlink(command, modem);
}

// Modems are numbered from 1 in commands; a command for one the device does not have goes nowhere and
// must not be answered as done.
bool modem_exists(const frontend_state& state, int modem)
{
    return modem >= 1 && modem <= state.links.number_of_modems;
}

// True means only that the datagram was handed to the network layer; UDP does not tell whether a
// receiver took it.
bool send_signal_status(int modem, const std::string& command)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(instance_port(signal_status_port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string text = "set signal_strength_cmd " + std::to_string(modem) + " " + command;
    // The extra byte sends the terminating NUL, so the receiver can treat the datagram as a C
    // string.
    ssize_t n = sendto(fd, text.c_str(), text.size() + 1, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    close(fd);
    return n >= 0;
}

} // namespace

int set_config_key(const std::string& path, const std::string& key, const std::string& value)
{
    // Translates write_conf_value's 1 for success into the 0 or -1 used here.
    return write_conf_value(path, key, value) == 1 ? 0 : -1;
}

int sendmessagetohttpclient(const std::string& text)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_un to = {};
    to.sun_family = AF_UNIX;
    // snprintf cuts a path that is too long for sun_path and still ends it with a NUL.
    std::snprintf(to.sun_path, sizeof to.sun_path, "%s", instance_path(httpclient_socket_path).c_str());
    sendto(fd, text.c_str(), text.size() + 1, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    std::fprintf(stderr, "debug: %s: %s: After Sending Message\r\n", agent_log_source, "sendmessagetohttpclient");
    close(fd);
    // Reports only that a socket could be opened; a send that failed, for instance because no
    // agent is listening, also gives 0.
    return 0;
}

// The reader is passed on to the chosen handler, which goes on at the word after the subcommand.
// Words must end in a blank: "set-sms-timer" with nothing after it gives the book's status text.
std::string set_sms_http_command(frontend_state& state, std::string_view rest)
{
    field_reader words(state, rest);
    std::optional<std::string> sub = words.word();
    if (!sub) return state.links.book->ab_status;
    if (*sub == "set-sms-timer") return set_sms_timer(words);
    if (*sub == "set-sms-status") return set_sms_status(state, words);
    return reply_error;
}

// Returns no setting in its reply; its effect is on the digit limit lent by the server, which it
// sets to 0 when the file says that dialing is not enabled.
std::string get_international_dialing(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::optional<std::string> what = fields.next();
    if (!what || *what != "dialing") return reply_success;
    std::ifstream in(instance_path(international_dialing_file));
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("int-dialing");
        if (at == std::string::npos) continue;
        char value[32] = {};
        // The width of 31 leaves room for the NUL in value. With "enable" the limit stays as it
        // is; another value or an empty one, as in "int-dialing=", makes it 0.
        if (std::sscanf(line.c_str(), "int-dialing=%31s", value) != 1 || std::strcmp(value, "enable") != 0)
            *state.links.max_digits = 0;
    }
    return reply_success;
}

// Rewrites the settings file line by line, brings the limit in memory into line with it and then
// informs the modems.
std::string add_international_dialing(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::optional<std::string> what = fields.next(), value = fields.next();
    if (!what || !value || !one_line(*value)) return reply_error;
    int& max_digits = *state.links.max_digits;
    bool rewritten = false;
    if (*what == "dialing") {
        const bool disable = *value == "disable";
        // With "disable", a file of "int-dialing=enable" and "max-digits=15" becomes
        // "int-dialing=disable" and "max-digits=0". With other values the lines without
        // int-dialing stay unchanged.
        rewritten = rewrite_dialing_file([&](const std::string& line) -> std::optional<std::string> {
            if (line.find("int-dialing") != std::string::npos) return "int-dialing=" + *value;
            if (disable) return std::string("max-digits=0");
            return std::nullopt;
        });
        // The limit in memory follows only after the file was replaced, so the two do not part on
        // a failed write.
        if (rewritten && disable) max_digits = 0;
    } else if (*what == "max-digits") {
        std::optional<int> digits = frontend_number_from(*value, 0);
        if (!digits) return reply_error;
        rewritten = rewrite_dialing_file([&](const std::string& line) -> std::optional<std::string> {
            if (line.find("max-digits") == std::string::npos) return std::nullopt;
            // Set inside the callback, so a file without a max-digits line leaves the limit in
            // memory unchanged.
            max_digits = *digits;
            return "max-digits=" + std::to_string(*digits);
        });
    } else {
        return reply_error;
    }
    // Comes last because notify_dialing sends the limit as it stands in memory at that moment.
    if (rewritten) notify_dialing(state);
    return reply_success;
}

// Skips the first word, takes the second as the command and the remainder as the modem number: "x
// start 2" sends "start" to modem 2. Both blanks are required.
std::string add_modem(frontend_state& state, std::string_view rest)
{
    size_t first = rest.find(' ');
    if (first == std::string_view::npos) return reply_error;
    std::string_view after = rest.substr(first + 1);
    size_t second = after.find(' ');
    if (second == std::string_view::npos) return reply_error;
    const std::string command(after.substr(0, second));
    std::string_view number = after.substr(second + 1);
    // A blank after the command and nothing more is modem 0, as the device reads it.
    std::optional<int> modem = number.empty() ? 0 : frontend_number_from(number, 0);
    // Two blanks in a row give an empty command, which is refused here. A NUL inside the command
    // would end the text early for a receiver that reads it as a C string.
    if (!modem || command.empty() || command.size() > signal_command_max || command.find('\0') != std::string::npos)
        return reply_error;
    // Modem 0, which an empty number stands for, is also turned away here, since numbering starts
    // at 1.
    if (!modem_exists(state, *modem)) {
        DLOG(3, "Signal-strength command for modem %d, which does not exist", *modem);
        return reply_error;
    }
    // The command goes to two receivers; the reply reflects only the send to the modem link below.
    send_signal_status(*modem, command);
    return state.links.send_to_mlink("cmd signal_strength_cmd " + command, *modem);
}

std::string modem_reset_command(frontend_state& state, std::string_view rest)
{
    // Checks the form of the number only; its range is left to modem_exists.
    std::optional<int> modem = frontend_number(rest);
    if (!modem) return reply_error;
    if (!modem_exists(state, *modem)) {
        DLOG(3, "Reset of modem %d, which does not exist", *modem);
        return reply_error;
    }
    return state.links.send_to_mlink("cmd reset_modem", *modem);
}
