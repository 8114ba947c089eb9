// Owns modem reset, initialisation, init strings, message format, character set and SIM state
// (see modem_setup.h).
#include "mlink/modem_setup.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/text.h"
#include "mlink/at_exchange.h"
#include "mlink/board_reset.h"
#include "mlink/charset.h"
#include "mlink/modem_capabilities.h"
#include "mlink/modem_status.h"
#include "mlink/report_link.h"
#include "mlink/sim_reports.h"
#include "mlink/state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

namespace {

constexpr int response_size = 2048;
constexpr const char* wind_ready = "+WIND: 4";
constexpr const char* radio_on = "AT+CFUN=1";
// A modem without "+WIND:" is asked for its SIM this often (scaled seconds); sooner when its
// registration changed.
constexpr time_t sim_poll_period = 30;

int (*store_location_check)() = nullptr;

void run_store_location_check()
{
    if (store_location_check) store_location_check();
}

struct charset_commands {
    const char* parameters;
    const char* character_set;
    te_charset set;
};
constexpr charset_commands charsets[] = {
    {"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\"", te_charset::pccp437},
    {"AT+CSMP=1,167,0,4", "AT+CSCS=\"GSM\"", te_charset::gsm},
    {"AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\"", te_charset::hex},
};
// With "sevenbit-charset" at "3gpp" a 7-bit text is made of GSM codes, which mean what they say only in
// the modem's GSM alphabet; typed as hex digits they also carry the escape code of "[", "]", "{", "}",
// "\\", "~", "^" and "|" (a raw ESC would abort the message) and the "@" (code 0).
constexpr charset_commands gsm_codes_as_hex = {"AT+CSMP=1,167,0,0", "AT+CSCS=\"HEX\"", te_charset::hex};

const charset_commands& charset_for(int type)
{
    if (type == 0 && sevenbit_charset_setting() == sevenbit_charset::gsm_3gpp) return gsm_codes_as_hex;
    return charsets[type];
}

// The set of the type name by name ("PCCP437" of AT+CSCS="PCCP437").
std::string set_name(const char* command)
{
    std::string c = command;
    size_t open = c.find('"');
    size_t close = c.rfind('"');
    return open == std::string::npos || close <= open ? "" : c.substr(open + 1, close - open - 1);
}

// charset_for, with the set the modem offers in its place where it lacks that one (usable_charset).
charset_commands usable_charset_commands(int type)
{
    const charset_commands& wanted = charset_for(type);
    std::string name = usable_charset(set_name(wanted.character_set), type, mlink().caps.charsets);
    if (name == "UCS2") return {wanted.parameters, "AT+CSCS=\"UCS2\"", te_charset::hex};
    // IRA is the ASCII half of the PC set: its texts read as the PC set's do.
    if (name == "IRA") return {wanted.parameters, "AT+CSCS=\"IRA\"", te_charset::pccp437};
    if (name == "GSM" && wanted.set != te_charset::gsm) return {wanted.parameters, "AT+CSCS=\"GSM\"", te_charset::gsm};
    return wanted;
}

// The SIM-ready path runs issue_init_commands, whose answers come back through update_sim_status; a
// modem that repeats "+WIND: 4" in every answer must not nest that without end.
bool applying_init_commands = false;

const char* format_command()
{
    mlink_state& m = mlink();
    m.cmgf_mode = m.pdu_mode_status_config;
    return m.pdu_mode_status_config == 1 ? "AT+CMGF=0" : "AT+CMGF=1";
}

void disable_sim(const char* indication, const char* status)
{
    mlink_state& m = mlink();
    TLOGP_AT(LOG_WARNING, 2, "Received a %s. Disabling the modem.\n", indication);
    set_modem_ready('0');
    std::snprintf(m.sim_status, sizeof m.sim_status, "%s", status);
    m.sim_disabled_since = clock_seconds();
    m.sim_enabled = false;
}

void enable_sim(const char* indication)
{
    mlink_state& m = mlink();
    TLOGP(2, "Received a %s. Enabling the modem.\n", indication);
    set_modem_ready('1');
    std::snprintf(m.sim_status, sizeof m.sim_status, "%s", "Enabled");
    m.sim_enabled = true;
    if (m.modem_initialised && !applying_init_commands) issue_init_commands(m.ttyfd);
    request_first_job();
}

// A read of whatever the modem has sent, recorded and dispatched; true when the SIM said ready.
bool read_and_dispatch(int fd)
{
    std::string text = read_modem_output(fd);
    if (text.empty()) return false;
    livelog(text.c_str(), "RECV");
    check_response_for_events(text.c_str());
    return contains_text(text.c_str(), wind_ready);
}

// One question whose answer is information, refusal included: asked once and waited for until its
// final result (a busy modem is asked again). True when it was answered "OK"; the answer in *answer.
// What it says goes through check_response_for_events, so a SIM report in it is taken.
bool ask_modem(int fd, const char* cmd, std::string* answer = nullptr)
{
    char buf[response_size];
    busy_retry busy;
    while (true) {
        buf[0] = '\0';
        if (at_command_write(fd, cmd) != 0) return false;
        int rc = wait_for_response(fd, buf, response_size - 1, nullptr, 30);
        if (answer) *answer = buf;
        if (rc > 0) return true;
        if (busy.after(buf) != busy_verdict::ask_again) return false;
    }
}

// The SIM and registration questions of a modem without "+WIND:"; the answers change the SIM state
// on their way through check_response_for_events.
void ask_sim_state(int fd)
{
    mlink_state& m = mlink();
    m.sim_polled_at = clock_seconds();
    m.sim_poll_due = false;
    ask_modem(fd, "AT+CPIN?");
    if (!m.caps.creg_reports) ask_modem(fd, "AT+CREG?");
    if (m.caps.cereg && !m.caps.cereg_reports) ask_modem(fd, "AT+CEREG?");
}

// Before "AT+CMEE=1" the SIM gets up to 21 looks, 20 seconds apart, to report ready: "+WIND: 4"
// unasked, or on a modem without it the answer "+CPIN: READY".
bool wait_for_sim_ready(int fd)
{
    mlink_state& m = mlink();
    for (int look = 0; look < 21; ++look) {
        if (m.caps.wind) {
            if (read_and_dispatch(fd)) return true;
            TLOGP(5, "Waiting for +WIND: 4");
        } else {
            ask_modem(fd, "AT+CPIN?");
            if (m.sim_picture.pin == sim_pin::ready) return true;
            TLOGP(5, "Waiting for +CPIN: READY");
        }
        clock_sleep(20);
    }
    return false;
}

// A refusal of these commands is an answer: the modem lacks the feature, and the set-up goes on
// without it (no retry, no reset). False for every other command.
bool optional_command_refused(const char* cmd)
{
    modem_capabilities& caps = mlink().caps;
    if (std::strcmp(cmd, "AT+WIND=9") == 0) {
        caps.wind = false;
        TLOGP(3, "The modem has no +WIND indications: the SIM state comes from AT+CPIN? and AT+CREG?.");
        return true;
    }
    if (std::strcmp(cmd, "AT+WUSS=1") == 0) {
        caps.wuss = false;
        return true;
    }
    if (std::strcmp(cmd, "AT+CSMS=1") == 0) {
        caps.csms = false;
        TLOGP(3, "The modem refuses AT+CSMS=1: new messages are stored and announced, not acknowledged.");
        return true;
    }
    return false;
}

// A command of the initialisation lists that the modem was found to lack is left out.
bool command_left_out(const char* cmd)
{
    const modem_capabilities& caps = mlink().caps;
    return (!caps.wind && std::strcmp(cmd, "AT+WIND=9") == 0) || (!caps.wuss && std::strcmp(cmd, "AT+WUSS=1") == 0) ||
           (!caps.csms && std::strcmp(cmd, "AT+CSMS=1") == 0);
}

// Registration changes unasked (=2, with the location), where the modem has them; an LTE modem has
// AT+CEREG as well (one exchange for both where it has).
void enable_registration_reports(int fd)
{
    modem_capabilities& caps = mlink().caps;
    if (ask_modem(fd, "AT+CREG=2;+CEREG=2")) {
        caps.creg_reports = caps.cereg = caps.cereg_reports = true;
        return;
    }
    caps.cereg = caps.cereg_reports = false;
    caps.creg_reports = ask_modem(fd, "AT+CREG=2");
}

// Once per initialisation, before the indication mode is set: the character sets, the indication
// modes and acknowledgement the modem offers, and on a modem without "+WIND:" its registration. The
// choice is logged once here.
void probe_capabilities(int fd)
{
    mlink_state& m = mlink();
    modem_capabilities& caps = m.caps;
    std::string answer;
    caps.charsets = ask_modem(fd, "AT+CSCS=?", &answer) ? read_cscs_test(answer) : std::vector<std::string>{};
    std::vector<std::vector<int>> modes =
        ask_modem(fd, "AT+CNMI=?", &answer) ? read_cnmi_test(answer) : std::vector<std::vector<int>>{};
    caps.cnma = ask_modem(fd, "AT+CNMA=?");
    caps.cnmi = choose_cnmi(modes, caps.csms && caps.cnma);
    // With the reports on, the registration is known from its next change; until then the SIM's
    // answer alone decides, as "+WIND: 4" does.
    if (!caps.wind) {
        enable_registration_reports(fd);
        if (!caps.creg_reports) ask_modem(fd, "AT+CREG?");
    }
    m.sim_polled_at = clock_seconds();
    std::string offered;
    for (const std::string& set : caps.charsets)
        offered += (offered.empty() ? "" : ",") + set;
    TLOGP(3, "Modem capabilities: character sets [%s], 7-bit texts in %s, UCS2 texts in %s; %s; SIM state from %s.",
          offered.c_str(), set_name(usable_charset_commands(0).character_set).c_str(),
          set_name(usable_charset_commands(2).character_set).c_str(), caps.cnmi.c_str(),
          caps.wind ? "+WIND" : caps.cereg ? "AT+CPIN?, +CREG and +CEREG" : "AT+CPIN? and +CREG");
}

// One qualifying line of the modem settings file: its command, or "" when the line does not qualify.
std::string init_string_command(const char* line)
{
    if (!contains_text(line, "initstring")) return "";
    const char* eq = std::strchr(line, '=');
    if (!eq || std::strlen(eq + 1) < 2) return "";
    std::string value = eq + 1;
    mlink_state& m = mlink();
    for (int type = 0; type < 3; ++type)
        if (value == std::string(charsets[type].character_set) + "\n") m.charset_requested = type;
    size_t cut = value.find_first_of("\r\n");
    if (cut != std::string::npos) value.resize(cut);
    return value;
}

int command_with_three_tries(int fd, const char* cmd)
{
    for (int tries = 1;; ++tries) {
        if (issue_command_and_wait_for_OK(fd, cmd) == 0) return 0;
        if (tries == 3) return -1;
        clock_sleep(3);
    }
}

// 1 when the key of api.conf is "enable"; each outcome logs its line ("<what> enabled." and so on).
int api_setting_enabled(const char* key, const char* what)
{
    std::string value;
    if (get_conf_value("/var/config/api.conf", key, value, 100) != 1) {
        TLOG(3, "Error reading PDU status setting. Default to disabled.");
        return 0;
    }
    bool enabled = value == "enable";
    TLOG(3, "%s %s.", what, enabled ? "enabled" : "disabled");
    return enabled ? 1 : 0;
}

} // namespace

std::string modem_settings_path()
{
    return "/var/config/mdm" + std::to_string(mlink().modem_index) + "_initstrings";
}

void set_modem_ready(char value)
{
    mlink_state& m = mlink();
    if (m.modem_ready_flags) m.modem_ready_flags[m.modem_index] = static_cast<unsigned char>(value);
}

void resetmodem(int fd)
{
    resetmodem2(fd, "AT+CFUN=0");
}

void resetmodem2(int fd, const char* cmd)
{
    mlink_state& m = mlink();
    if (!cmd || !*cmd) cmd = "AT+CFUN=0";
    TLOG(5, "cmd:[%s], modem_index:%d", cmd, m.modem_index);
    m.modem_initialised = false;
    // A reset returns the modem to its power-up character set, whatever it was in before.
    m.charset_current = -1;
    m.modem_charset = te_charset::unknown;
    cancel_pending_prompt(fd);
    while (true) {
        issue_command_to_modem(cmd);
        bool board_reset = board_reset_modem(fd) == 0;
        livelog(board_reset ? "Modem Reset successful" : "Modem Reset unsuccessful", "SEND", LOG_WARNING);
        // AT+CFUN=0 leaves the radio off; the board's reset brings it back. Without that driver (a PC
        // with a USB modem) the modem is asked for full functionality instead, waiting out a busy
        // modem: an initialisation that succeeds with the radio off would leave it unable to send.
        if (!board_reset && std::strcmp(cmd, radio_on) != 0) issue_command_and_wait_for_OK(fd, radio_on);
        clock_sleep(3);
        if (init_modem(fd) == 1) break;
    }
    set_modem_ready('1');
    run_store_location_check();
    issue_modem_init_strings();
    m.modem_initialised = true;
}

int init_modem(int fd)
{
    get_pdu_mode();
    mlink_state& m = mlink();
    // What the modem lacks is learnt again at every initialisation: it may have been exchanged.
    m.caps = modem_capabilities{};
    m.sim_picture = portable_sim{};
    constexpr int cnmi_index = 8;
    const char* commands[] = {"ATE0",      "AT+WIND=9", "AT+CMEE=1", "AT+IPR?",          format_command(),
                              "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1", "AT+CNMI=2,2,0,0,0"};
    system_log(LOG_DEBUG, "debug: %s: %s(ttyfd:%d)", source_basename(__FILE__), "init_modem", fd);
    std::string answer;
    int errors = 0;
    busy_retry busy;
    bool ready = false;
    bool probed = false;
    for (int i = 0; i < static_cast<int>(std::size(commands));) {
        if (i == cnmi_index && !probed) {
            probe_capabilities(fd);
            probed = true;
        }
        const char* cmd = i == cnmi_index ? m.caps.cnmi.c_str() : commands[i];
        if (i == 2 && !ready) ready = wait_for_sim_ready(fd);
        bool written = write_command_line(fd, cmd) == 0;
        TLOGP(5, "Sent at command: [%s], i: %d", cmd, i);
        livelog(cmd, "SEND");
        answer.clear();
        if (written) {
            clock_sleep(3);
            answer = read_modem_output(fd);
        }
        const char* buf = answer.c_str();
        if (answer.empty()) {
            if (++errors == 3) return -1;
            clock_sleep(3);
            continue;
        }
        livelog(buf, "RECV");
        check_response_for_events(buf);
        if (contains_text(buf, wind_ready)) ready = true;
        if (contains_text(buf, "OK")) {
            if (std::strcmp(cmd, "AT+IPR?") == 0 && contains_text(buf, "+IPR: 0")) {
                if (set_baud_rate(fd) < 0) return -1;
                clock_sleep(5);
            }
            system_log(LOG_DEBUG, "debug: %s: %s: modem response:[%s]", source_basename(__FILE__), "init_modem", buf);
            errors = 0;
            busy.reset();
            ++i;
            continue;
        }
        TLOGP(5, "Buff: [%s]", buf);
        busy_verdict verdict = busy.after(buf);
        if (verdict == busy_verdict::give_up) return -1;
        if (verdict == busy_verdict::not_busy && contains_text(buf, "ERROR") && optional_command_refused(cmd)) {
            errors = 0;
            busy.reset();
            ++i;
            continue;
        }
        if (verdict == busy_verdict::not_busy && ++errors == 3) return -1;
        clock_sleep(3);
    }
    return 1;
}

int issue_init_commands(int fd)
{
    TLOG(5, "Issue init commands to modem.");
    get_pdu_mode();
    const modem_capabilities& caps = mlink().caps;
    const char* commands[] = {"ATE0",      "AT+CMEE=1", "AT+IPR?",   format_command(), "AT+CSDH=1",
                              "AT+WUSS=1", "AT+CSMS=1", "AT+WIND=9", caps.cnmi.c_str()};
    bool was_applying = applying_init_commands;
    applying_init_commands = true;
    int result = 0;
    char buf[response_size];
    for (const char* cmd : commands) {
        if (command_left_out(cmd)) continue;
        TLOG(5, "Preparing to send command to modem: [%s]", cmd);
        if (std::strcmp(cmd, "AT+IPR?") != 0) {
            if (issue_command_and_wait_for_OK(fd, cmd) != 0) result = -1;
            continue;
        }
        if (issue_command_and_return_OK_response(fd, cmd, buf, response_size - 1) != 0) result = -1;
        if (contains_text(buf, "+IPR: 0") && set_baud_rate(fd) < 0) result = -1;
    }
    // A modem that restarted by itself has forgotten its registration reports.
    if (caps.creg_reports || caps.cereg_reports) enable_registration_reports(fd);
    run_store_location_check();
    issue_modem_init_strings();
    applying_init_commands = was_applying;
    return result;
}

void issue_modem_init_strings()
{
    mlink_state& m = mlink();
    TLOG(5, "Issue user modem init strings.");
    FILE* file = std::fopen(instance_path(modem_settings_path()).c_str(), "r");
    if (file) {
        char line[127];
        while (std::fgets(line, sizeof line, file)) {
            std::string cmd = init_string_command(line);
            if (cmd.empty()) continue;
            at_command_write(m.ttyfd, cmd.c_str());
            clock_sleep(2);
            read_and_dispatch(m.ttyfd);
        }
        std::fclose(file);
    }
    // The modem's own set is whatever it powered up in (often "GSM"), and an init string may name
    // one the 7-bit setting does not agree with: the set is selected, never assumed.
    set_sms_encoding(m.charset_requested);
}

void get_pdu_mode()
{
    mlink_state& m = mlink();
    m.pdu_mode_status_config = api_setting_enabled("pdu-status", "PDU Mode is");
    if (m.pdu_mode_status_config == 1)
        m.pdu_combine_send = api_setting_enabled("pdu-combinesend", "Concatenate Multipart PDU Send messages is");
}

int set_baud_rate(int fd)
{
    int speed = command_with_three_tries(fd, "AT+IPR=115200");
    int saved = command_with_three_tries(fd, "AT&W");
    return speed == 0 && saved == 0 ? 1 : -1;
}

int set_message_format(int fd, int mode)
{
    mlink_state& m = mlink();
    m.cmgf_mode = m.pdu_mode_status_config;
    issue_command_and_wait_for_OK(fd, mode == 1 ? "AT+CMGF=0" : "AT+CMGF=1");
    m.cmgf_mode = mode;
    return -1;
}

bool sms_encoding_selected(int type)
{
    const mlink_state& m = mlink();
    return type == m.charset_current && type >= 0 && type <= 2 && usable_charset_commands(type).set == m.modem_charset;
}

int set_sms_encoding(int type)
{
    if (type < 0 || type > 2) return -1;
    const charset_commands commands = usable_charset_commands(type);
    issue_command_to_modem(commands.parameters);
    // A message the modem shows in the answer to the switch is already in the new set.
    mlink().charset_current = type;
    mlink().modem_charset = commands.set;
    issue_command_to_modem(commands.character_set);
    return 0;
}

namespace {

// A modem without "+WIND:": the reports in the text change the SIM state only when the state they
// give differs from the one held.
void follow_sim_reports(const char* text)
{
    mlink_state& m = mlink();
    sim_reports reports = read_sim_reports(text);
    if (reports.pin == sim_pin::unknown && reports.creg < 0 && reports.cereg < 0) return;
    sim_verdict before = judge_sim(m.sim_picture);
    merge_sim_reports(m.sim_picture, reports);
    sim_verdict now = judge_sim(m.sim_picture);
    // A registration lost or found says little of the SIM itself: ask it soon.
    if ((reports.creg >= 0 || reports.cereg >= 0) && reports.pin == sim_pin::unknown && now != before)
        m.sim_poll_due = true;
    if (now == sim_verdict::unknown) return;
    std::string evidence = reports.pin_evidence;
    if (evidence.empty())
        evidence = (reports.cereg >= 0 ? "+CEREG: " : "+CREG: ") +
                   std::to_string(reports.cereg >= 0 ? reports.cereg : reports.creg);
    if (now == sim_verdict::enabled) {
        if (!m.sim_enabled) enable_sim(evidence.c_str());
        return;
    }
    if (m.sim_enabled || std::strcmp(m.sim_status, sim_verdict_text(now)) != 0)
        disable_sim(evidence.c_str(), sim_verdict_text(now));
}

} // namespace

void update_sim_status(const char* text)
{
    if (!text) return;
    if (mlink().caps.wind) {
        if (contains_text(text, "+WIND: 0")) disable_sim("+WIND: 0", "Disabled - No SIM");
        if (contains_text(text, "+WIND: 1")) disable_sim("+WIND: 1", "Disabled - SIM Inactive");
        if (contains_text(text, wind_ready)) enable_sim(wind_ready);
    } else {
        follow_sim_reports(text);
    }
    // A SIM lost or back shows on the status pages at once, even in the middle of a send.
    publish_sms_stats();
}

void poll_sim_state(int fd)
{
    mlink_state& m = mlink();
    if (m.caps.wind || !m.modem_initialised) return;
    time_t since = clock_seconds() - m.sim_polled_at;
    if (!m.sim_poll_due && since >= 0 && since < sim_poll_period) return;
    ask_sim_state(fd);
}

void check_allow_send_timeout(int fd)
{
    mlink_state& m = mlink();
    if (m.sim_enabled) return;
    long elapsed = static_cast<long>(clock_seconds() - m.sim_disabled_since);
    if (elapsed < 0 || elapsed > 1200) {
        m.sim_disabled_since = clock_seconds();
        return;
    }
    if (elapsed <= 600) return;
    TLOGP(2, "allow send timed out. Calling resetmodem(ttyfd:%d) because select returned 0\n", fd);
    resetmodem(fd);
    m.sim_disabled_since = clock_seconds();
}

void restart_sim_disabled_clock()
{
    mlink().sim_disabled_since = clock_seconds();
}

void set_wanted_message_format(int pdu)
{
    mlink().pdu_mode_status_config = pdu;
}

void set_store_location_check(int (*check)())
{
    store_location_check = check;
}
