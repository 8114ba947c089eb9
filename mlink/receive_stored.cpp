// Owns stored-message reception (see receive_stored.h).
#include "mlink/receive_stored.h"

#include "common/clock.h"
#include "common/log.h"
#include "mlink/at_exchange.h"
#include "mlink/modem_setup.h"
#include "mlink/modem_status.h"
#include "mlink/pdu_decode.h"
#include "mlink/receive_direct.h"
#include "mlink/state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Moves stored messages out of the modem's memories, hands them to msghub and frees their slots.
// Indexes arrive two ways: announcements wait in a queue that receive_new_sms works off, and a
// sweep lists a memory with AT+CMGL and reads the indexes it finds. Both ways end in
// read_selected_message, which asks with AT+CMGR up to three times, has the answer parsed and
// forwarded, and then deletes. The read and delete commands carry a bare index, so the right
// memory must be selected first; stored_receive() holds that selection, the queue and the
// forwarded messages whose deletion was not confirmed.
constexpr size_t npos = std::string_view::npos;
constexpr size_t cmti_queue_max = 511;
constexpr size_t cmgl_buffer_size = 35350;
constexpr size_t stamp_max = 15; // date and time travel in 16-byte buffers
constexpr const char* modem_memory_mark = "ME:";
constexpr size_t forwarded_undeleted_max = 32;

// The memory an announcement ("+CMTI: "ME",3") names: 1 for the modem's own, 0 (the SIM) otherwise.
int announced_location(const char* cmti, const char* comma)
{
    // The quote has to stand before the comma, or it belongs to later text. For +CMTI: "ME",3 the
    // characters after the quote are ME" and give 1; the closing quote is compared too, so a
    // longer name starting with ME gives 0.
    const char* quote = std::strchr(cmti, '"');
    if (!quote || quote > comma) return 0;
    return std::strncmp(quote + 1, "ME\"", 3) == 0 ? 1 : 0;
}

// Writes "<cmd>\r" straight to the line, as the stored-message reads do, and records it.
int write_line_command(int fd, const std::string& cmd)
{
    // Returns 0 when the line was written; callers take anything else as a failed write and do not
    // wait for an answer.
    int result = write_command_line(fd, cmd.c_str());
    livelog(cmd.c_str(), "SEND");
    return result;
}

size_t count_of(std::string_view text, std::string_view what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Walks the header line of an AT+CMGR answer token by token.
class token_scanner {
  public:
    // Keeps a view, not a copy, so the scanned text must outlive the scanner and the tokens it
    // hands out.
    explicit token_scanner(std::string_view line) : line_(line) {}
    // The text up to the next of `terminators`, which is consumed.
    bool until(std::string_view terminators, std::string_view& out)
    {
        // When no terminator is left, position and output stay as they were. A terminator right at
        // the position gives an empty token and still counts as success, so callers test for
        // emptiness themselves.
        size_t end = line_.find_first_of(terminators, pos_);
        if (end == npos) return false;
        out = line_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }
    bool skip_past(char c)
    {
        std::string_view ignored;
        return until(std::string_view(&c, 1), ignored);
    }
    // Looks without consuming, and gives false at the end of the line.
    bool at(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
    std::string_view rest() const { return line_.substr(pos_); }

  private:
    std::string_view line_;
    size_t pos_ = 0;
};

int read_attempt(int fd, int index, const std::string& cmd, char* buf, int size);

} // namespace

stored_receive_state& stored_receive()
{
    // One instance for the whole program, built at the first call; callers change it through the
    // reference.
    static stored_receive_state s;
    return s;
}

// Walks the header in field order and stops at the first field that does not fit. The message is
// filled on the way, so the number, date and time are already set when a later field yields
// lost_header, no_sca or another failure.
cmgr_outcome cmgr_parse_text(std::string_view text, const cmgr_context& context, received_message& message,
                             int* bad_hex_pairs)
{
    message = received_message{};
    size_t start = text.find("+CMGR:");
    if (start == npos) return cmgr_outcome::parse_error;
    // The blank line and OK must have arrived, so a half-received answer is a parse error and not
    // a shortened message.
    size_t end = text.find("\r\n\r\nOK\r\n", start);
    size_t line_end = text.find("\r\n", start);
    if (end == npos || line_end == npos) return cmgr_outcome::parse_error;
    token_scanner scan(text.substr(start + 6, line_end - start - 6));

    std::string_view number, date, time, zone, toa, fo, pid, dcs, sca, tosca;
    // After the read state come the number in quotes and then the quoted time stamp; skipping to
    // the next quote passes over an empty field between them. "24/05/01,12:30:00+08" gives the
    // date 24/05/01 and the time 12:30:00, as the zone's sign ends the time.
    if (!scan.skip_past(',') || !scan.skip_past('"') || !scan.until("\"", number) || !scan.skip_past('"') ||
        !scan.until(",", date) || !scan.until("-+", time))
        return cmgr_outcome::parse_error;
    message.number = std::string(number.substr(0, received_number_max));
    message.date = std::string(date.substr(0, stamp_max));
    message.time = std::string(time.substr(0, stamp_max));
    // With the short header the line ends after the time stamp, so the comma or the field behind
    // it is missing. This is kept apart from parse_error because the caller can cure it by sending
    // the init commands again.
    if (!scan.until("\"", zone) || !scan.at(',') || !scan.skip_past(',') || !scan.until(",", toa))
        return cmgr_outcome::lost_header;
    if (!scan.until(",", fo) || !scan.until(",", pid) || !scan.until(",", dcs)) return cmgr_outcome::parse_error;
    int first_octet = std::atoi(std::string(fo).c_str());
    int coding = std::atoi(std::string(dcs).c_str());
    message.encoding = text_mode_encoding(coding, context.charset_requested);
    // Both conditions are needed: a first octet of 68 has the 0x40 bit (64 + 4) and with a coding
    // of 245 counts as MMS, while a first octet of 4 with the same coding goes on as a message.
    if (coding >= 64 && (first_octet & 0x40)) return cmgr_outcome::mms;
    // The quote must be the very next character; otherwise the skip would run on to a quote
    // further along. An absent address and an empty pair of quotes both give no_sca.
    if (!scan.at('"') || !scan.skip_past('"') || !scan.until("\"", sca) || sca.empty()) return cmgr_outcome::no_sca;
    if (!scan.skip_past(',') || !scan.until(",", tosca) || scan.rest().empty()) return cmgr_outcome::parse_error;

    // The body lies between the header's line end and the blank line before OK. For "Hi" the end
    // is 4 past line_end, leaving 2 characters; for an empty body both positions are equal, and
    // the test keeps the unsigned subtraction from wrapping round.
    std::string body(text.substr(line_end + 2, end > line_end + 2 ? end - line_end - 2 : 0));
    // UCS2 text stays hex because the record carries it that way. The copy is needed as body is
    // both source and target. The bad-pair count is written just in this branch, so the caller
    // sets it to 0 beforehand.
    if (message.encoding != 2 && context.modem_charset == te_charset::hex) {
        std::string hex = body;
        int bad = hex_text_to_bytes(hex, body);
        if (bad_hex_pairs) *bad_hex_pairs = bad;
    }
    // Measured as the record carries it: a 160-character text sent as 320 hex digits is not too long.
    if (body.size() > received_text_max) return cmgr_outcome::too_long;
    // The character set conversion is for 7-bit text; 8-bit octets and UCS2 hex pass unchanged.
    message.text = message.encoding == 0 ? text_mode_text_to_latin1(body, context.modem_charset) : body;
    return cmgr_outcome::forward;
}

// The result decides the message's fate in read_selected_message: 0 deletes it,
// record_not_delivered keeps it, and the other negative values lead to another try and, on the
// third, to deletion.
int CMGR_parse_message(const char* text, char* number, int number_size)
{
    if (!text || !std::strstr(text, "+CMGR:")) return -2;
    mlink_state& st = mlink();
    TLOG(5, "command:[%s]\n", text);
    received_message message;
    int bad_hex_pairs = 0;
    cmgr_outcome outcome = cmgr_parse_text(text, {st.modem_charset, st.charset_requested}, message, &bad_hex_pairs);
    if (bad_hex_pairs > 0) TLOG(2, "%d pairs of the hex text are not hex; forwarded as '?'.\n", bad_hex_pairs);
    if (number && number_size > 0) {
        // One byte is held back for the terminator, which std::string::copy does not write. A
        // 50-byte buffer thus takes the longest number, 49 characters, whole. This is done before
        // the outcome is looked at, so failures report the number too.
        size_t n = std::min(message.number.size(), static_cast<size_t>(number_size - 1));
        message.number.copy(number, n);
        number[n] = '\0';
    }
    switch (outcome) {
    case cmgr_outcome::forward:
        if (forward_received_message(message, 4, "Send to msghub") == 0) return 0;
        TLOG(2, "Stored message neither sent nor spooled; it stays stored.\n");
        return record_not_delivered;
    case cmgr_outcome::mms:
        TLOG(3, "Stored MMS message found, ignoring...\n");
        // Zero makes the caller delete the notification just like a forwarded message, which frees
        // its slot.
        return 0;
    case cmgr_outcome::too_long:
        TLOG(3, "System Error when parsing CMGR message!\n");
        return -1;
    case cmgr_outcome::lost_header:
        TLOG(3, "Parse Error, modem is set to AT+CSDH=0!\n");
        return -3;
    case cmgr_outcome::no_sca:
        TLOGP(2, "calling resetmodem(ttyfd:%d) because sca is null\n", st.ttyfd);
        // The modem is reset before the parse error is returned, so the caller's next try asks a
        // restarted modem.
        resetmodem(st.ttyfd);
        return -2;
    case cmgr_outcome::parse_error:
        break;
    }
    TLOG(3, "Parse Error when parsing CMGR message!\n");
    return -2;
}

void CMGR_read_all_CMTI(const char* text)
{
    // During a list read the messages are taken from the list, so queueing announcements as well
    // would have them read a second time.
    if (stored_receive().cmgl_in_progress || !text) return;
    for (const char* p = std::strstr(text, "+CMTI:"); p; p = std::strstr(p + 1, "+CMTI:")) {
        const char* comma = std::strchr(p, ',');
        // The search for the comma runs to the end of the text, so if it fails here no later
        // announcement can have one either.
        if (!comma) break;
        int index = std::atoi(comma + 1);
        TLOG(3, "Found +CMTI Index - %d\n", index);
        if (index > 0) CMTI_add_to_queue(index, announced_location(p, comma));
    }
}

void CMTI_add_to_queue(int index, int location)
{
    std::string& queue = stored_receive().cmti_queue;
    std::string entry = (location == 1 ? modem_memory_mark : "") + std::to_string(index) + ",";
    // An entry goes in whole or not at all, so the queue cannot end in a cut index. With 505
    // characters queued, "ME:12," makes exactly 511 and fits, while "ME:123," would make 512 and
    // is dropped.
    if (queue.size() >= 508 || queue.size() + entry.size() > cmti_queue_max) return;
    queue += entry;
    TLOG(3, "Added Index: %d. CMTI queue:[%s]\n\n", index, queue.c_str());
}

void CMTI_process_queue()
{
    std::string& queue = stored_receive().cmti_queue;
    if (queue.empty()) return;
    TLOG(3, "Process CMTI queue:[%s]\n\n", queue.c_str());
    std::string work;
    work.swap(queue); // reads below may queue new announcements
    // For "ME:3,7," the first round gives location 1 with index 3, the second location 0 with
    // index 7; the mark applies to its own entry alone. The last comma moves pos to the end and
    // stops the loop.
    for (size_t pos = 0; pos < work.size();) {
        size_t comma = work.find(',', pos);
        std::string entry = work.substr(pos, comma == npos ? npos : comma - pos);
        int location = 0;
        if (entry.starts_with(modem_memory_mark)) {
            location = 1;
            entry.erase(0, std::strlen(modem_memory_mark));
        }
        int index = std::atoi(entry.c_str());
        // Text that is no number becomes 0 and is passed over, as is an index above 99; the list
        // read has no such upper limit.
        if (index >= 1 && index <= 99) {
            TLOG(3, "Read CMGR message slot:[%d]\n", index);
            CMGR_read_message_in(location, index);
        }
        if (comma == npos) break;
        pos = comma + 1;
    }
    TLOG(3, "Finished processing CMTI queue\n\n");
}

namespace {

// One try of AT+CMGR: the number of answers ("+CMGR:") in the buffer, or -1 when none came, -2 on a
// failed write. An answer of only "OK" is an empty slot and gives 0.
int read_attempt(int fd, int index, const std::string& cmd, char* buf, int size)
{
    TLOG(4, "Command Sent to Modem:[%s=%d]\n", "AT+CMGR", index);
    // A failed write gets its own value because the caller gives up at once on it, whereas a
    // missing answer is worth another try.
    if (int written = write_line_command(fd, cmd); written != 0) {
        TLOG(3, "Error Writing! n1: %d, n2: %d\n", written, written);
        return -2;
    }
    TLOG(4, "Waiting for response to %s\n", cmd.c_str());
    clock_sleep(3);
    int got = wait_for_response(fd, buf, size, "+CMGR:", 30);
    // The wait completes only on "+CMGR:" followed by "OK"; a lone "OK" is the modem's answer for an
    // empty slot, which is deleted rather than retried.
    bool empty_slot = !std::strstr(buf, "+CMGR:") && std::strstr(buf, "OK");
    if (got < 0 && !empty_slot) {
        TLOG(3, "Error reading response to %s=%d:[%s]\n\n", "AT+CMGR", index, buf);
        return -1;
    }
    TLOG(4, "Response to %s=%d: [%s]\n\n", "AT+CMGR", index, buf);
    // More than one header means that answers have run together; the caller then cannot tell which
    // text belongs to the index and asks again.
    return static_cast<int>(count_of(buf, "+CMGR:"));
}

// The answer without its read state (the first field), which the modem changes once it was read.
std::string answer_without_state(const char* answer)
{
    // The first read may show "REC UNREAD" and the next "REC READ" for the same message. Cutting
    // at the first comma leaves the same text for both, so they compare equal.
    const char* comma = std::strchr(answer, ',');
    return comma ? comma : answer;
}

std::vector<forwarded_slot>::iterator forwarded_entry(int location, int index)
{
    // At most one entry exists per memory and index, since delete_forwarded removes the old one
    // before adding. The iterator is invalid once the vector changes.
    auto& slots = stored_receive().forwarded_undeleted;
    return std::find_if(slots.begin(), slots.end(),
                        [&](const forwarded_slot& f) { return f.location == location && f.index == index; });
}

// True when this slot holds the message that was forwarded from it before.
bool forwarded_before(int location, int index, const std::string& answer)
{
    auto it = forwarded_entry(location, index);
    if (it == stored_receive().forwarded_undeleted.end()) return false;
    if (it->answer == answer) return true;
    stored_receive().forwarded_undeleted.erase(it); // another message has taken the slot
    return false;
}

// Deletes a message that is safe with msghub; one whose deletion is not confirmed is remembered, so a
// later read of the slot does not forward it again.
void delete_forwarded(int location, int index, const std::string& answer)
{
    auto& slots = stored_receive().forwarded_undeleted;
    // The old entry goes first, so a second unconfirmed deletion does not leave two entries for
    // one slot.
    if (auto it = forwarded_entry(location, index); it != slots.end()) slots.erase(it);
    if (deletesms(index) == 0) return;
    // Bounds the list at 32: the 33rd entry pushes out the oldest, which sits at the front.
    if (slots.size() == forwarded_undeleted_max) slots.erase(slots.begin());
    slots.push_back({location, index, answer});
}

// The reads of one message in the memory selected now.
void read_selected_message(int index)
{
    mlink_state& st = mlink();
    int location = stored_receive().reading_location;
    std::string cmd = "AT+CMGR=" + std::to_string(index);
    // One byte more than the read is told of, so the zero-filled last byte ends the text for the
    // string searches.
    std::vector<char> buf(2049);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        int answers = read_attempt(st.ttyfd, index, cmd, buf.data(), 2048);
        if (answers == -2) return;
        if (answers < 0) {
            if (attempt == 3) {
                TLOG(2, "Failed 3 times. Giving up on message=%d\n", index);
                // Nothing was read, so the message stays stored; a third answer that arrives but
                // cannot be parsed leads to deletion instead.
                return;
            }
            clock_sleep(1);
            continue;
        }
        // Nothing is stored there; deleting the slot anyway could only destroy a message stored in it
        // since.
        if (answers == 0) return;
        if (answers > 1) continue; // two messages in one answer: ask again

        const char* answer = std::strstr(buf.data(), "+CMGR:");
        std::string identity = answer_without_state(answer);
        // Checked before parsing, because the parsers forward the message themselves and a later
        // check would come after the second record.
        if (forwarded_before(location, index, identity)) {
            TLOG(3, "Message %d was forwarded before; deleted without a second record.\n", index);
            delete_forwarded(location, index, identity);
            return;
        }
        char number[50] = "";
        // A cmgf_mode of 1 means PDU answers and any other value text answers;
        // CMGL_read_all_stored_messages picks its list command by the same test.
        int result = st.cmgf_mode == 1 ? PDU_CMGR_parse_message(answer) : CMGR_parse_message(answer, number, 50);
        if (result == record_not_delivered) return; // kept in the modem's memory for the next sweep
        if (result >= 0) {
            delete_forwarded(location, index, identity);
            return;
        }
        if (attempt < 3) {
            if (result == -3) {
                TLOG(3, "Parse Error. Modem must have reset.\n");
                // Restores the settings a restarted modem has lost, so that the next try gets the
                // full header.
                issue_init_commands(st.ttyfd);
            }
            continue;
        }
        TLOG(3, "Error parsing Message, Index: %d, Deleting message:[%s]\n", index, buf.data());
        // Frees a slot that could not be parsed on the third try. It goes straight to deletesms,
        // as there is no forwarded message to remember.
        deletesms(index);
    }
}

} // namespace

void CMGR_read_message(int index)
{
    if (index <= 0) return;
    stored_receive_state& stored = stored_receive();
    // An index without a memory means the SIM, except during a list read, where it belongs to the
    // memory being listed and switching would read another message.
    if (stored.reading_location != 0 && !stored.cmgl_in_progress) set_reading_location(0);
    read_selected_message(index);
}

void CMGR_read_message_in(int location, int index)
{
    if (index <= 0) return;
    // Sends the command when the memory differs, and leaves the new one selected afterwards.
    // Reading on after a refused switch would fetch, and then delete, whatever has that index in
    // the old memory.
    if (stored_receive().reading_location != location && set_reading_location(location) != 0) {
        TLOG(2, "Memory %d not selected; message %d is left for the sweep.\n", location, index);
        return;
    }
    read_selected_message(index);
}

// The index counts in the memory selected now, so no switch may come between reading a message and
// deleting it.
int deletesms(int index)
{
    int fd = mlink().ttyfd;
    std::string cmd = "AT+CMGD=" + std::to_string(index);
    if (write_line_command(fd, cmd) != 0) return -1;
    char buf[2048];
    int got = read_from_modem(fd, buf, sizeof buf, 30);
    // Messages the modem delivers right after the answer may not fit the one read.
    std::string answer = buf;
    // 2047 characters mean the buffer was filled, and the OK may be in what is still waiting.
    if (got == static_cast<int>(sizeof buf) - 1) answer += read_modem_output(fd);
    TLOG(3, "Delete SMS Index %d Response:[%s]\n", index, answer.c_str());
    livelog(answer.c_str(), "RECV");
    // The modem can mix unasked lines into this answer; they are passed on here because this read
    // has taken them off the line.
    check_response_for_events(answer.c_str());
    return answer.find("OK") != std::string::npos && answer.find("ERROR") == std::string::npos ? 0 : -1;
}

namespace {

// A plain substring search. The caller passes the text from the last "+CMGL:" on, so an OK inside
// an earlier message does not count once a later header has arrived.
bool has_final_result(std::string_view text)
{
    for (std::string_view end : {"OK", "ERROR", "+CMS ERROR:", "+CME ERROR:"})
        if (text.find(end) != npos) return true;
    return false;
}

// Reads the answer to AT+CMGL until it is complete, 58 seconds have passed or the buffer is full.
void read_list_answer(int fd, std::vector<char>& buf)
{
    size_t length = 0;
    time_t start = clock_seconds();
    for (;;) {
        int elapsed = static_cast<int>(clock_seconds() - start);
        // New data is placed behind what has come so far, and the time allowed shrinks with each
        // round: after 20 seconds, 40 are left.
        int got = read_from_modem(fd, buf.data() + length, static_cast<int>(buf.size() - length), 60 - elapsed);
        if (got < 0) {
            TLOG(3, "Error reading from modem\n");
            return;
        }
        // Control characters, zero bytes among them, become blanks. A zero byte would otherwise
        // end the text early for the C string searches in CMGL_parse_indexes, and the messages
        // listed behind it would be missed.
        for (size_t i = length; i < length + static_cast<size_t>(got); ++i)
            if (static_cast<unsigned char>(buf[i]) < 0x20 && buf[i] != '\r' && buf[i] != '\n') buf[i] = ' ';
        length += static_cast<size_t>(got);
        TLOG(5, "AT+CMGL Response so far:[%s]\n\n", buf.data());
        std::string_view text(buf.data(), length);
        size_t last = text.rfind("+CMGL:");
        if (last != npos && has_final_result(text.substr(last))) {
            TLOG(4, "Found end of +CMGL response. Response:[%s]\n", buf.data());
            return;
        }
        if (last == npos && has_final_result(text)) {
            TLOG(4, "Found end of response, no +CMGL messages found. Response:[%s]\n", buf.data());
            return;
        }
        elapsed = static_cast<int>(clock_seconds() - start);
        if (elapsed > 58) {
            TLOG(3, "Timed out waiting for response. Elapsed: %d\n", elapsed);
            return;
        }
        if (length > cmgl_buffer_size - 2) {
            TLOG(3, "Response buffer full. May have lost data. Response:[%s]\n", buf.data());
            return;
        }
        clock_sleep(2);
    }
}

} // namespace

int CMGL_parse_indexes(const char* text)
{
    const char* p = text ? std::strstr(text, "+CMGL:") : nullptr;
    if (!p) {
        TLOG(3, "No +CMGL: response found\n");
        return 0;
    }
    const char* reached = p;
    for (; p; p = std::strstr(p + 1, "+CMGL:")) {
        int index = std::atoi(p + 6);
        TLOG(3, "Found CMGL index:[%d], tty: [%s]\n", index, mlink().global_ttySX.c_str());
        // Relies on cmgl_in_progress being set when the modem's own memory is listed; without it
        // CMGR_read_message would go back to the SIM and read the wrong slots.
        if (index > 0) CMGR_read_message(index);
        reached = p;
    }
    return static_cast<int>(reached - text);
}

void CMGL_read_all_stored_messages()
{
    mlink_state& st = mlink();
    stored_receive_state& stored = stored_receive();
    TLOG(3, "Reading Stored Messages on Modem\n");
    std::vector<char> buf(cmgl_buffer_size, '\0');
    TLOG(4, "Clear TTY buffer by reading it\n");
    // Noted before receive_new_sms, which works through the announcements and can switch memories.
    int location = stored.reading_location;
    receive_new_sms();
    stored.cmti_queue.clear();
    // Reading the announced messages may have selected another memory than the one to be listed.
    if (stored.reading_location != location) set_reading_location(location);

    // Every message, whatever its read state: a listing marks the messages read, so one whose read
    // failed after it was listed would never be listed again if only unread ones were.
    const char* cmd = st.cmgf_mode == 1 ? "AT+CMGL=4" : "AT+CMGL=\"ALL\"";
    if (st.cmgf_mode == 1)
        TLOG(4, "Sending PDU command:[%s]\n", cmd);
    else
        TLOG(4, "Sending command:[%s]\n", cmd);
    at_command_write(st.ttyfd, cmd);
    clock_sleep(1);
    // Stays set while the indexes are read, which keeps CMGR_read_message in the listed memory. It
    // is cleared before the final event check, since CMGR_read_all_CMTI takes no announcements
    // while it is set.
    stored.cmgl_in_progress = true;

    read_list_answer(st.ttyfd, buf);
    if (buf[0]) {
        livelog(buf.data(), "RECV");
        CMGL_parse_indexes(buf.data());
    }
    stored.cmgl_in_progress = false;
    check_response_for_events(buf.data());
    TLOG(4, "Finished processing +CMGL response\n");
}

void process_rec_unread(int)
{
    TLOG(3, "Process all messages stored on SIM.\n");
    // The SIM is swept first, then the modem's memory, and the SIM is selected again at the end.
    set_reading_location(0);
    CMGL_read_all_stored_messages();
    TLOG(3, "Process all messages stored on Flash.\n");
    set_reading_location(1);
    CMGL_read_all_stored_messages();
    set_reading_location(0);
}

int set_reading_location(int location)
{
    // One memory name changes where messages are read and deleted, not where new ones are stored.
    // The location is noted after the modem's OK, so a refused command leaves the old value, and a
    // location such as 2 sends nothing.
    const char* cmd = location == 0 ? "AT+CPMS=\"SM\"" : location == 1 ? "AT+CPMS=\"ME\"" : nullptr;
    if (!cmd || issue_command_and_wait_for_OK(mlink().ttyfd, cmd) != 0) {
        TLOG(3, "Error changing read location.\n");
        return -1;
    }
    stored_receive().reading_location = location;
    return 0;
}

int check_store_location()
{
    int fd = mlink().ttyfd;
    stored_receive_state& stored = stored_receive();
    TLOG(5, "Issue user modem init strings.");
    int remembered = stored.reading_location;
    // The query also names the reading memory, so with "ME" selected for reading the search below
    // would match even if new messages already went to the SIM.
    if (remembered != 0) set_reading_location(0);

    std::vector<char> buf(2048);
    if (issue_command_and_return_OK_response(fd, "AT+CPMS?", buf.data(), 2047) != 0) {
        TLOG(2, "Error while checking storage location.");
        return -1;
    }
    int result = 0;
    if (std::strstr(buf.data(), "\"ME\"")) {
        TLOG(3, "Changing storage location to SIM. AT+CPMS? response:[%s]", buf.data());
        if (issue_command_and_wait_for_OK(fd, "AT+CPMS=\"SM\",\"SM\",\"SM\"") != 0) {
            TLOG(2, "Error changing storage location to SIM.");
            return -1;
        }
        // Saves the setting in the modem's profile; its outcome does not change the result.
        issue_command_and_wait_for_OK(fd, "AT&W");
        result = 1;
    }
    // Gives back the memory that was selected for reading on entry, so the check does not disturb
    // a caller's selection.
    if (stored.reading_location != remembered) set_reading_location(remembered);
    return result;
}

void receive_new_sms()
{
    mlink_state& st = mlink();
    clock_sleep(1);
    std::string text = read_modem_output(st.ttyfd);
    if (!text.empty()) {
        TLOG(4, "modem response buff:[%s]", text.c_str());
        livelog(text.c_str(), "RECV");
        check_response_for_events(text.c_str());
        note_signal_in_output(text.c_str());
    }
    // Runs after the handlers, so announcements they queue are read in the same call, and also
    // when nothing was received, as earlier reads may have left entries.
    CMTI_process_queue();
}
