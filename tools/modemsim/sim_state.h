// Owns the simulated modem's process-wide state: options, settings and saved profile, SIM, memories, faults, counters.
// May call: sms_store.
#pragma once

#include "sms_store.h"

#include <array>
#include <string>

// The settings that a restart resets to the saved profile (AT&W), as on a real modem.
struct modem_settings {
    bool echo = true;
    int cmee = 0;
    int cmgf = 0; // 0 PDU, 1 text: the power-up default of the standard
    int csdh = 0;
    std::array<int, 5> cnmi{2, 1, 0, 0, 0}; // store and announce new messages unless told otherwise
    std::string cscs = "GSM";
    std::array<int, 4> csmp{17, 167, 0, 0};
    int csms = 0;
    int wuss = 0;
    int creg = 0;  // registration reports: 0 none, 1 "+CREG: <stat>", 2 with the location
    int cereg = 0; // the same for AT+CEREG (profiles with LTE)
    std::array<std::string, 3> cpms{"SM", "SM", "SM"}; // read/delete, write/send, receive
};

enum class sim_state { ready, absent, inactive };

// `fault` control commands: counters of the answers still to spoil.
struct fault_state {
    int busy = 0;
    int congestion = 0;
    int error = 0;
    int noprompt = 0;
    int silent = 0;
    bool short_header = false;
    // "fault cms|cme <code> <n>": the next n sends answer "+CMS ERROR: <code>" or "+CME ERROR: <code>".
    int coded = 0;
    bool coded_cme = false;
    int code = 0;
};

enum class link_mode { command, text_body, pdu_body };

struct modemsim_state {
    // command line
    std::string link_path, control_path, outbox_path, own_number, log_path;
    std::string profile_name = "wind";
    std::string power_up_charset; // --charset: the AT+CSCS set of the power-up settings

    modem_settings active, saved;
    // Indications are off after every restart until a client enables them again with AT+WIND, so "+WIND: 4"
    // always follows that command's OK instead of racing the client's first reads after the restart.
    int wind_mask = 0;
    bool ready_reported = false; // "+WIND: 4" given since the last restart or SIM change
    sim_state sim = sim_state::ready;
    int csq = 20;
    int ipr = 115200;
    std::string sca = "+15550100000";
    double restart_until = 0; // scaled clock: input is ignored until then
    // AT+CFUN=0 switches the radio off without a restart: no sends, no deliveries until AT+CFUN=1.
    bool radio_on = true;
    // The answer to AT+CFUN=1, written when its restart is over: a modem that resets on the command
    // answers only once it listens again, so a client's next command right after the OK is heard.
    std::string answer_after_restart;

    sms_store store;
    fault_state faults;
    int next_ref = 0;
    int unacked = 0; // "+CMT:" given and not yet acknowledged with AT+CNMA

    long sent = 0, acks = 0, commands = 0;

    // link dialogue
    link_mode mode = link_mode::command;
    std::string line;           // command line being typed
    bool line_overflow = false; // it grew past what the modem buffers: answered ERROR
    std::string body;           // message body after the prompt
    std::string cmgs_address;   // text mode: the destination of the pending AT+CMGS
    int cmgs_type = 0x81;
    int cmgs_length = 0;    // PDU mode: the announced TPDU length
    bool answering = false; // an answer is being composed for the line
};

modemsim_state& sim();

// True while the simulator must not talk on its own: a command line or a message body is being typed, or an
// answer is being composed.
bool link_reserved();
// True while the client is typing (a command line or a message body).
bool link_typing();
