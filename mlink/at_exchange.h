// Owns the AT command exchange with the modem: writing, reading, waiting for results, busy retries,
// and check_response_for_events, the one dispatcher of everything read from the modem.
// May call: mlink/final_results, common/log, common/clock, common/fd_io, common/text, and only through the
// handlers installed with set_line_handlers.
#pragma once

#include <cstddef>
#include <string>

// Where a directly delivered message ("+CMT:") goes: the message format the modem was set to, or
// nowhere while a sender waits for the ">" prompt (the modem keeps the message and offers it again).
enum class delivery_route { held, text_mode, pdu_mode };

// What a delivery handler made of the text from one "+CMT:" on: handled (forwarded or refused), or
// unfinished, when the text ends before the message does; the line then hands it over again, from the
// same "+CMT:", once the rest has been read.
enum class delivery_result { handled, unfinished };

// What the layers above want to hear of the modem's output. The line knows none of them: the daemon
// installs its handlers at start-up, a test installs its own. A missing handler ignores its event.
struct line_handlers {
    // One call per "+CMT:", in the order the modem sent them and never nested: messages that come in
    // the answers of the handler's own exchanges (its acknowledgement) are handed over after it returns.
    // The text runs from that "+CMT:" to the end of what has been read.
    delivery_result (*text_mode_delivery)(const char* cmt) = nullptr;
    delivery_result (*pdu_mode_delivery)(const char* cmt) = nullptr;
    delivery_route (*route)() = nullptr;                     // asked when a text holds "+CMT:"; none = held
    void (*stored_announcement)(const char* text) = nullptr; // every text, for its "+CMTI:"
    void (*sim_state)(const char* text) = nullptr;           // every text, for its "+WIND:" indications
    int (*modem_fd)() = nullptr;                             // the line issue_command_to_modem writes to
};
void set_line_handlers(const line_handlers& handlers);

// The one rule for the modem's busy answer ("+CME ERROR: 515") to a command: the command is asked again
// after 10 s, up to 30 busy answers; the 30th gives up. One counter per command being sent.
enum class busy_verdict { not_busy, ask_again, give_up };
class busy_retry {
  public:
    // not_busy for any other answer; ask_again once the wait is over; give_up at the 30th busy answer.
    busy_verdict after(const char* answer);
    void reset() { count_ = 0; }

  private:
    int count_ = 0;
};

int at_command_write(int fd, const char* cmd);
// The command and "\r", written whole without logging; 0, or -1 when a write failed.
int write_command_line(int fd, const char* cmd);
int write_bytes_to_modem(int fd, const char* data, int length);
// > 0 bytes read, 0 nothing waiting, -1 error or size <= 1. Control bytes other than CR/LF become spaces.
int read_modem_buffer(int fd, char* buf, int size);
// Everything the modem has sent so far, read until the line is empty, with the control bytes replaced
// as read_modem_buffer does; a last line still on its way gets one more pause. A burst of messages is
// longer than one read, and a message cut between two reads would be lost. Empty when nothing came.
std::string read_modem_output(int fd);
// > 0 bytes, 0 readable but empty, -1 error, -2 time-out, -3 interrupted too often, -4 select failed.
int read_from_modem(int fd, char* buf, int size, int timeout);
// length when complete, -1 error/incomplete, -2 nothing more could be read.
int wait_for_response(int fd, char* buf, int size, const char* pattern, int timeout);
// Waits for a text (">", "+CMGS:"): the length read once it came; -1 when a final result ("OK",
// "ERROR", "+CMS ERROR: n", "+CME ERROR: n") ended the exchange without it, at the time-out or on an
// overflow; -2 when nothing at all came. The answer is in `out` in every case but -2.
int modem_wait_for_expected_response(int fd, char* out, int outsize, const char* pattern, int timeout,
                                     int check_events);
int issue_command_and_wait_for_OK(int fd, const char* cmd);
// The buffer holds size + 1 bytes.
int issue_command_and_return_OK_response(int fd, const char* cmd, char* buf, int size);
// Writes to the line of the installed modem_fd handler (nothing without one).
void issue_command_to_modem(const char* cmd);
// Ends a message body the modem may still be waiting for after a "> " prompt (a daemon that died
// there leaves it so, and every command typed next would become that body): ESC cancels the message
// without sending it and is ignored in command mode. What the modem says meanwhile, including output
// nobody read yet, goes to check_response_for_events.
void cancel_pending_prompt(int fd);
// In this order: direct deliveries, stored-message announcements, the SIM state, status reports.
void check_response_for_events(const char* text);
// The verdict on the modem's answer to a part, with the values it has always been reported with. The
// text goes to the SIM-state handler first, since a send answer can carry "+WIND:" indications.
enum send_verdict : int {
    send_unrecognised = 0, // nothing recognised: wait for more
    send_accepted = 1,     // "+CMGS:" or "OK"
    send_error = 2,        // any other error
    send_congestion = 4,   // network congestion: try again later
};
send_verdict classify_send_response(const char* text);
