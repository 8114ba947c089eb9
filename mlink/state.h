// Owns the process-wide state of the modem daemon: one place to read what the daemon knows.
// May call: nothing (plain data). Each field is written only by the file its group names; every other
// file reads it, or asks that file through one of its functions.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// What the modem accepted at its last initialisation (modem_setup). Until it answers otherwise it is
// taken for the modem the daemon was first written for, with "+WIND:" indications.
struct modem_capabilities {
    bool wind = true;                       // AT+WIND=9 accepted: the SIM state follows "+WIND:"
    bool wuss = true;                       // AT+WUSS=1 accepted
    bool csms = true;                       // AT+CSMS=1 accepted (direct deliveries are acknowledged)
    bool cnma = true;                       // AT+CNMA=? not refused
    bool creg_reports = false;              // AT+CREG=2 accepted: registration changes come unasked
    bool cereg = false;                     // AT+CEREG? answered (an LTE modem)
    bool cereg_reports = false;             // AT+CEREG=2 accepted
    std::vector<std::string> charsets;      // the sets of AT+CSCS=?, empty when it gave none
    std::string cnmi = "AT+CNMI=2,2,0,0,0"; // the new-message indication command chosen from AT+CNMI=?
};

// The SIM as a modem without "+WIND:" reports it (sim_reports), kept between reports.
enum class sim_pin { unknown, ready, absent, locked, failed };
struct portable_sim {
    sim_pin pin = sim_pin::unknown;
    int creg = -1; // last <stat> of +CREG, -1 unknown
    int cereg = -1;
};

// The character set the modem types and shows text-mode texts in (AT+CSCS), as mlink last selected it.
enum class te_charset { unknown, pccp437, gsm, hex };

struct mlink_state {
    // start-up (daemon), except where a field names its own writer
    std::string global_ttySX;                   // serial device path from the command line
    int modem_index = 0;                        // always 0: one modem
    int ttyfd = -1;                             // serial line
    int commfd = -1;                            // UDP command socket from msghub
    int msghub_fd = -1;                         // AF_UNIX datagram socket to msghub
    int max_digits = 0;                         // server_link: destination number length limit, 0 = none
    bool job_requested = false;                 // report_link: the first "P_JB" after the SIM became ready was sent
    unsigned char* modem_ready_flags = nullptr; // segment key 99, one byte per modem
    const void* hp_jobexist = nullptr;          // segment key 12, attached read-only

    // modem set-up and SIM (modem_setup)
    int pdu_mode_status_config = 0;                 // wanted message format, 1 = PDU
    int pdu_combine_send = 0;                       // concatenated PDU parts
    int cmgf_mode = 0;                              // format last sent to the modem
    int charset_requested = 0;                      // 0 PCCP437, 1 GSM, 2 HEX
    int charset_current = 0;                        // encoding type last selected; -1 after a reset, until one is
    te_charset modem_charset = te_charset::unknown; // the set that selection put the modem in
    bool sim_enabled = false;
    // Fixed buffers: the SIGUSR1 handler writes the statistics file from them while the loop may be
    // in the middle of an update, so they must never be reallocated.
    char sim_status[30] = "Disabled - No SIM";
    time_t sim_disabled_since = 0; // scaled clock seconds
    bool modem_initialised = false;
    modem_capabilities caps;
    portable_sim sim_picture;
    time_t sim_polled_at = 0;  // scaled clock seconds of the last AT+CPIN? poll
    bool sim_poll_due = false; // a registration change asks for a poll at the next pass

    // statistics (modem_status)
    int sent_count = 0;
    int recv_count = 0;
    int sms_count = 0;
    int send_rate = 0;
    int recv_rate = 0;
    char sig_val[100] = "0";                    // decimal signal strength text
    std::string signal_strength_cmd = "AT+CSQ"; // at most 49 characters
};

// The one instance of the daemon's state.
mlink_state& mlink();
