// Owns direct delivery: "+CMT:" in the modem's output, its parsing and the received-message record.
// May call: mlink/at_exchange, mlink/modem_setup, mlink/pdu_decode, mlink/received_record, mlink/charset,
// mlink/septets, mlink/state, common/clock, common/conf, common/log, common/text.
#pragma once

#include "mlink/received_record.h"
#include "mlink/state.h"

#include <string>
#include <string_view>

// State of direct delivery, written only here. While a sender waits for the ">" prompt it holds
// deliveries, so a "+CMT:" seen then is left to the modem (it is read again later, not lost).
struct direct_receive_state {
    bool cmt_processing_enabled = true;
};
direct_receive_state& direct_receive();
void hold_direct_deliveries();
void resume_direct_deliveries();
bool direct_deliveries_held();

// What the text-mode "+CMT:" parser made of one message.
enum class cmt_outcome {
    forward,     // `message` is complete and goes to msghub
    mms,         // MMS notification: acknowledge and drop
    zero_length, // empty message: acknowledge and drop
    incomplete,  // the text ends in the header line or before the length the header announces
    lost_header, // the modem no longer sends the full header (AT+CSDH=1 lost)
    error,       // anything else malformed
};

// Every "+CMT:" of one complete text, left to right; a message the text ends in is left to the modem.
void read_all_sms_from_buffer(const char* text);
// Parses, forwards and acknowledges the message at the start of the text; incomplete (nothing done,
// nothing logged but a note) when the text ends before the message does.
cmt_outcome parse_CMT_message(const char* text);

// The modem settings the text of a "+CMT:" depends on.
struct cmt_context {
    te_charset modem_charset = te_charset::unknown; // the set the modem shows texts in ("HEX": hex pairs)
    int charset_requested = 0;                      // encoding type of unknown coding schemes
    int mung_plus = -1;                             // byte that replaces "+" in texts, -1 for none
};

// What the wrappers log about a parsed text.
struct cmt_parse_info {
    int length = 0;        // the header's length field
    int byte_length = 0;   // characters of text that length stands for
    std::string hex_text;  // the text as sent, when it came as hex pairs
    int bad_hex_pairs = 0; // pairs of that text that were not hex, forwarded as "?"
};

// Parses the text-mode "+CMT:" at the start of `text` (the modem's output may go on after it).
// Sends and logs nothing; `message` is filled for cmt_outcome::forward.
cmt_outcome cmt_parse_text(std::string_view text, const cmt_context& context, received_message& message,
                           cmt_parse_info* info = nullptr);

// Encoding type of a text-mode coding scheme: 8 gives 2, 4 gives 1, 0 gives 0, others `fallback`.
int text_mode_encoding(int dcs, int fallback);

// Text the modem sent as hex pairs (HEX character set) back to bytes. A pair with a non-hex character,
// and a last digit without its partner, become "?": a garbled text still reaches msghub rather than
// the message being lost. Returns the number of such pairs.
int hex_text_to_bytes(std::string_view hex, std::string& out);

// The replacement byte for "+" from /var/config/mung.conf, or -1 when none applies.
int read_mung_plus();
// Replaces every "+" of the text by `mung_plus` (nothing for -1).
void apply_mung_plus(std::string& text, int mung_plus);
// Latin-1 of a text of 7-bit codes, one per byte.
std::string seven_bit_text_to_latin1(const std::string& text);
// A 7-bit text read in text mode, converted from the set the modem shows it in: GSM codes in "GSM" and
// (already turned from hex pairs into codes) "HEX"; the PC set in "PCCP437"; the codes of the 7-bit
// setting when the set is not known.
std::string text_mode_text_to_latin1(const std::string& text, te_charset modem_charset);
