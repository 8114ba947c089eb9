// Owns the message commands (see at_messages.h).
#include "at_messages.h"

#include "common/clock.h"
#include "indications.h"
#include "outbox.h"
#include "pdu_codec.h"
#include "profiles.h"
#include "sim_state.h"
#include "sms_render.h"
#include "te_charset.h"

#include <cctype>

namespace {

// Besides the message format, this picks the error code in several commands: 304 for a bad
// parameter in PDU mode, 305 in text mode.
bool pdu_mode()
{
    return sim().active.cmgf == 0;
}

// The first memory of AT+CPMS serves reading, listing and deleting. The dereference relies on
// cmd_cpms storing only names the store knows.
sms_memory& read_memory()
{
    return *sim().store.find(sim().active.cpms[0]);
}

// "+" and 1 to 20 dialling digits.
bool valid_number(const std::string& number)
{
    size_t start = number.starts_with('+') ? 1 : 0;
    size_t digits = number.size() - start;
    // Catches both an empty text and a lone "+".
    if (digits == 0 || digits > 20) return false;
    for (size_t i = start; i < number.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(number[i])) && number[i] != '*' && number[i] != '#') return false;
    return true;
}

// Dropping the "+" lets loop_back treat "+46701" and "46701" as the same number.
std::string digits_of(const std::string& number)
{
    std::string out;
    for (char c : number)
        if (isdigit(static_cast<unsigned char>(c))) out.push_back(c);
    return out;
}

// The text-mode body with the message parameters of AT+CSMP; none when it does not convert or is too long.
std::optional<sms_message> text_mode_message(const std::string& body)
{
    const auto& s = sim();
    sms_message m;
    // The "+" is cut off because the address type carries that meaning.
    m.address = s.cmgs_address.starts_with('+') ? s.cmgs_address.substr(1) : s.cmgs_address;
    m.address_type = s.cmgs_type;
    // The low two bits are forced to 01, the type of a submitted message, whatever AT+CSMP holds.
    // With 17 (0x11) the octet stays 0x11, and bits 3 and 4 give vpf 2, the one-octet relative
    // validity.
    m.first_octet = (s.active.csmp[0] & ~0x03) | 0x01;
    int vpf = m.first_octet >> 3 & 0x03;
    if (vpf == 2) m.validity = {static_cast<uint8_t>(s.active.csmp[1])};
    // The other two validity formats take seven octets. AT+CSMP stores a single number, so they
    // are filled with zeros.
    if (vpf == 1 || vpf == 3) m.validity.assign(7, 0);
    m.pid = s.active.csmp[2];
    m.dcs = s.active.csmp[3];
    auto info = dcs_alphabet(m.dcs);
    auto converted = te_to_body(body, s.active.cscs, info.alphabet);
    if (!converted) return std::nullopt;
    m.body = *converted;
    bool septets = info.alphabet == sms_alphabet::gsm7 && !info.compressed;
    // 140 octets hold 160 septets of 7 bits. The body has one element per septet for uncompressed
    // GSM 7-bit text, so its size is compared with 160 there and with 140 otherwise.
    size_t limit = septets ? 160 : 140;
    if (m.body.size() > limit) return std::nullopt;
    m.udl = static_cast<int>(m.body.size());
    return m;
}

// A message to the own number comes back as a received one, header and data as sent.
void loop_back(const sms_message& sent)
{
    const auto& s = sim();
    // An empty own number turns the loop off.
    if (s.own_number.empty() || digits_of(s.own_number) != digits_of(sent.address)) return;
    sms_message in;
    in.sca = s.sca.substr(1);
    in.sca_type = 0x91;
    // The sender is the own number, since the message came from there.
    in.address = digits_of(s.own_number);
    in.address_type = s.own_number.starts_with('+') ? 0x91 : 0x81;
    in.pid = sent.pid;
    in.dcs = sent.dcs;
    in.scts = scts_from_time(clock_wall_time().tv_sec);
    in.header = sent.header;
    in.body = sent.body;
    // The copy is encoded as a delivered message and handed to deliver_incoming like any other
    // arrival.
    deliver_incoming(encode_deliver(in));
}

// The network's verdict, after the modem checked the message: the congestion, error and coded faults.
std::optional<at_result> network_fault()
{
    auto& f = sim().faults;
    // Each failed message uses up one count of one fault, in this order. With congestion 1 and
    // error 1, the first message fails with 42, the second with 500, and the third passes unless a
    // coded fault is set.
    if (f.congestion > 0) {
        --f.congestion;
        return cms_error(42);
    }
    if (f.error > 0) {
        --f.error;
        return cms_error(500);
    }
    if (f.coded > 0) {
        --f.coded;
        return f.coded_cme ? cme_error(f.code) : cms_error(f.code);
    }
    return std::nullopt;
}

} // namespace

int sim_cms_error()
{
    switch (sim().sim) {
    case sim_state::ready:
        return 0;
    case sim_state::absent:
        return 310;
    case sim_state::inactive:
        // The profile's wind flag picks the code, as it also decides whether AT+WIND exists.
        return profile().wind ? 314 : 311; // "SIM busy" on the wind modem, else "SIM PIN required"
    }
    return 0;
}

at_result at_cmgs(const at_command& cmd, at_response&)
{
    auto& s = sim();
    if (cmd.form == at_form::test) return at_ok();
    if (cmd.form != at_form::set) return at_error();
    if (int e = sim_cms_error()) return cms_error(e);
    if (!s.radio_on) return cms_error(331); // no network service
    if (pdu_mode()) {
        // The lower limit of 1 matters: a stored length of 0 is how cmgs_finish recognises text
        // mode.
        auto length = at_int(cmd.args, 1, 164);
        if (!length) return cms_error(304);
        s.cmgs_length = *length;
    } else {
        auto args = at_split_args(cmd.args);
        if (args.size() > 2 || !valid_number(args[0])) return cms_error(305);
        // The type follows the "+" unless a second argument gives it explicitly.
        int type = args[0].starts_with('+') ? 145 : 129;
        if (args.size() == 2) {
            auto t = at_int(args[1], 128, 255);
            if (!t) return cms_error(305);
            type = *t;
        }
        s.cmgs_address = args[0];
        s.cmgs_type = type;
        s.cmgs_length = 0;
    }
    // The mode is left alone here, so what the client sends next is still read as command input.
    if (s.faults.noprompt > 0) {
        --s.faults.noprompt;
        return {at_status::no_answer, 0};
    }
    // at_input checks the mode for each byte, so a body arriving together with its command is
    // already taken as a body. Clearing the old body keeps leftovers out of the new message.
    s.mode = pdu_mode() ? link_mode::pdu_body : link_mode::text_body;
    s.body.clear();
    return {at_status::prompt, 0};
}

at_result cmgs_finish(const std::string& body, at_response& response)
{
    auto& s = sim();
    // Goes by what at_cmgs recorded when the command was given, not by the current AT+CMGF.
    bool pdu = s.cmgs_length > 0;
    std::optional<sms_message> m;
    if (pdu) {
        std::string error;
        m = decode_submit(body, &error);
        // The announced length must match the decoded one, which also refuses a body that
        // body_byte cut short.
        if (!m || m->tpdu_octets != static_cast<size_t>(s.cmgs_length)) return cms_error(304);
    } else {
        m = text_mode_message(body);
        if (!m) return cms_error(305);
    }
    // Comes after the checks and before any bookkeeping: a malformed message uses up no fault, and
    // a faulted one takes no reference and leaves no outbox line.
    if (auto fault = network_fault()) return *fault;
    int ref = s.next_ref;
    // The reference is one octet, so 255 is followed by 0.
    s.next_ref = (s.next_ref + 1) % 256;
    ++s.sent;
    outbox_append(s.outbox_path, outbox_line(*m, pdu, body, ref));
    response.info("+CMGS: " + std::to_string(ref));
    loop_back(*m);
    return at_ok();
}

at_result at_cmgr(const at_command& cmd, at_response& response)
{
    if (cmd.form == at_form::test) return at_ok();
    if (cmd.form != at_form::set) return at_error();
    if (int e = sim_cms_error()) return cms_error(e);
    // The wide range separates two errors: an argument that is no number gets 304 or 305, while 0
    // or a slot past the last gets 321.
    auto index = at_int(cmd.args, 0, 9999);
    if (!index) return cms_error(pdu_mode() ? 304 : 305);
    if (*index < 1 || *index > sms_memory_slots) return cms_error(321);
    stored_sms* sms = read_memory().at(*index);
    if (!sms) return at_ok(); // an empty slot
    auto text = render_cmgr(*sms);
    if (!text) return cms_error(500);
    response.info(*text);
    // Marked as read only after rendering, so the answer still shows the old status and a message
    // that fails to render stays unread.
    if (sms->status == sms_status::rec_unread) sms->status = sms_status::rec_read;
    return at_ok();
}

at_result at_cmgl(const at_command& cmd, at_response& response)
{
    if (cmd.form == at_form::test) {
        response.info(pdu_mode() ? "+CMGL: (0-4)"
                                 : "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")");
        return at_ok();
    }
    if (cmd.form == at_form::read) return at_error();
    if (int e = sim_cms_error()) return cms_error(e);
    // 4 (or "ALL") lists every message, 0 to 3 one status.
    int wanted = 0;
    // The bare command skips this block and keeps 0, which lists the unread messages.
    if (cmd.form == at_form::set) {
        auto args = at_split_args(cmd.args);
        if (pdu_mode()) {
            auto n = at_int(args[0], 0, 4);
            if (!n || args.size() != 1) return cms_error(304);
            wanted = *n;
        } else {
            auto st = sms_status_from_text(args[0]);
            if (args.size() != 1 || (!st && args[0] != "ALL")) return cms_error(305);
            // The status values match the PDU-mode numbers, so one comparison in the loop serves
            // both modes.
            wanted = st ? static_cast<int>(*st) : 4;
        }
    }
    auto& mem = read_memory();
    std::string listing;
    for (int i = 1; i <= sms_memory_slots; ++i) {
        stored_sms* sms = mem.at(i);
        if (!sms || (wanted != 4 && static_cast<int>(sms->status) != wanted)) continue;
        auto text = render_cmgl(i, *sms);
        // A message that cannot be rendered is left out and keeps its status; the listing goes on.
        if (!text) continue;
        listing += (listing.empty() ? "" : "\r\n") + *text;
        if (sms->status == sms_status::rec_unread) sms->status = sms_status::rec_read;
    }
    if (!listing.empty()) response.info(listing);
    return at_ok();
}

at_result at_cmgd(const at_command& cmd, at_response& response)
{
    auto& mem = read_memory();
    if (cmd.form == at_form::test) {
        std::string used;
        // With slots 1 and 3 filled the answer is "+CMGD: (1,3),(0-4)".
        for (int i = 1; i <= sms_memory_slots; ++i)
            if (mem.at(i)) used += (used.empty() ? "" : ",") + std::to_string(i);
        response.info("+CMGD: (" + used + "),(0-4)");
        return at_ok();
    }
    if (cmd.form != at_form::set) return at_error();
    if (int e = sim_cms_error()) return cms_error(e);
    auto args = at_split_args(cmd.args);
    auto index = at_int(args[0], 0, 9999);
    // A missing flag counts as 0, delete one message; a bad flag gives none and is refused below.
    std::optional<int> flag = args.size() > 1 ? at_int(args[1], 0, 4) : std::optional<int>(0);
    if (!index || !flag || args.size() > 2) return cms_error(pdu_mode() ? 304 : 305);
    // The index is tested against the slots only here. With any other flag it must be a number but
    // has no effect.
    if (*flag == 0) {
        if (*index < 1 || *index > sms_memory_slots) return cms_error(321);
        mem.slots[static_cast<size_t>(*index - 1)].reset();
        return at_ok();
    }
    // 1: all read; 2: read and sent; 3: read, sent and unsent; 4: everything.
    for (auto& slot : mem.slots) {
        if (!slot) continue;
        int st = static_cast<int>(slot->status);
        // Status 1 is read, 2 unsent, 3 sent, and 0 unread. Flag 2 therefore drops 1 and 3, and
        // unread messages go only with flag 4.
        bool drop = *flag == 4 || st == 1 || (*flag >= 2 && st == 3) || (*flag >= 3 && st == 2);
        if (drop) slot.reset();
    }
    return at_ok();
}

at_result at_cnma(const at_command& cmd, at_response& response)
{
    auto& s = sim();
    if (cmd.form == at_form::test) {
        if (pdu_mode()) response.info("+CNMA: (0-2)");
        return at_ok();
    }
    if (cmd.form == at_form::read) return at_error();
    // The form with a number is for PDU mode; text mode takes only the bare command.
    if (cmd.form == at_form::set && (!pdu_mode() || !at_int(cmd.args, 0, 2))) return cms_error(pdu_mode() ? 304 : 305);
    if (s.active.csms != 1) return cms_error(302);
    // Each acknowledgement settles one waiting message, and this check keeps the count from going
    // below zero.
    if (s.unacked == 0) return cms_error(340);
    --s.unacked;
    ++s.acks;
    return at_ok();
}
