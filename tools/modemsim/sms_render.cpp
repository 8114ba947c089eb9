// Owns the line form of received messages (see sms_render.h).
#include "sms_render.h"

#include "pdu_codec.h"
#include "sim_state.h"
#include "te_charset.h"

namespace {

// Octets of the TPDU: the PDU without its service-centre part.
int tpdu_length(const std::string& pdu_hex)
{
    // The first octet counts the service-centre octets after it, so both are subtracted: 28 octets
    // starting with 07 give 28 - 1 - 7 = 20. Hex that is empty or malformed gives 0.
    auto octets = from_hex(pdu_hex);
    if (!octets || octets->empty()) return 0;
    int total = static_cast<int>(octets->size());
    return total - 1 - (*octets)[0];
}

std::string quoted_number(const std::string& digits, int type)
{
    return "\"" + std::string(address_is_international(type) ? "+" : "") + digits + "\"";
}

struct text_parts {
    std::string origin;  // "\"+123\",,\"yy/MM/dd,hh:mm:ss+zz\""
    std::string details; // ",145,4,0,0,\"+sca\",145,5"
    std::string data;
    int type = 0x81;
    int length = 0;
};

// Decodes the PDU once and prepares the pieces that the three render functions join in their own
// way. It reads every PDU as SMS-DELIVER, whatever its stored status, and returns none when that
// fails.
std::optional<text_parts> text_form(const std::string& pdu_hex)
{
    std::string error;
    auto m = decode_deliver(pdu_hex, &error);
    if (!m) return std::nullopt;
    const auto& s = sim();
    text_parts p;
    p.type = m->address_type;
    // Has to come before the details are built, because it also sets p.length, their last field.
    p.data = body_to_te(*m, s.active.cscs, &p.length);
    p.origin = quoted_number(m->address, m->address_type) + ",,\"" + scts_text(m->scts) + "\"";
    // A PDU without a service centre shows the modem's own setting, whose type is then derived
    // from its text: 145 (0x91) with a leading plus, 129 (0x81) without. A centre from the PDU
    // keeps its own type and gains the plus from it.
    std::string sca = m->sca.empty() ? s.sca : (address_is_international(m->sca_type) ? "+" : "") + m->sca;
    int sca_type = m->sca.empty() ? (sca.starts_with('+') ? 145 : 129) : m->sca_type;
    p.details = "," + std::to_string(m->address_type) + "," + std::to_string(m->first_octet) + "," +
                std::to_string(m->pid) + "," + std::to_string(m->dcs) + ",\"" + sca + "\"," + std::to_string(sca_type) +
                "," + std::to_string(p.length);
    return p;
}

// The short_header fault wins over AT+CSDH=1, so the extra fields vanish although the client asked
// for them.
bool full_header()
{
    return sim().active.csdh == 1 && !sim().faults.short_header;
}

} // namespace

std::optional<std::string> render_cmt(const std::string& pdu_hex)
{
    // PDU mode passes the hex through without decoding it, so it always returns a line; only text
    // mode can return none.
    if (sim().active.cmgf == 0) return "+CMT: ," + std::to_string(tpdu_length(pdu_hex)) + "\r\n" + pdu_hex;
    auto p = text_form(pdu_hex);
    if (!p) return std::nullopt;
    return "+CMT: " + p->origin + (full_header() ? p->details : "") + "\r\n" + p->data;
}

std::optional<std::string> render_cmgr(const stored_sms& sms)
{
    // PDU mode gives the status as its enum number, 0 to 3, where text mode gives the quoted
    // words.
    int stat = static_cast<int>(sms.status);
    if (sim().active.cmgf == 0)
        return "+CMGR: " + std::to_string(stat) + ",," + std::to_string(tpdu_length(sms.pdu)) + "\r\n" + sms.pdu;
    auto p = text_form(sms.pdu);
    if (!p) return std::nullopt;
    return "+CMGR: \"" + std::string(sms_status_text(sms.status)) + "\"," + p->origin +
           (full_header() ? p->details : "") + "\r\n" + p->data;
}

std::optional<std::string> render_cmgl(int index, const stored_sms& sms)
{
    std::string head = "+CMGL: " + std::to_string(index) + ",";
    if (sim().active.cmgf == 0)
        return head + std::to_string(static_cast<int>(sms.status)) + ",," + std::to_string(tpdu_length(sms.pdu)) +
               "\r\n" + sms.pdu;
    auto p = text_form(sms.pdu);
    if (!p) return std::nullopt;
    // A listing adds only the address type and data length, such as ",145,5", not the full
    // details, and depends on csdh alone.
    std::string details = sim().active.csdh == 1 ? "," + std::to_string(p->type) + "," + std::to_string(p->length) : "";
    return head + "\"" + sms_status_text(sms.status) + "\"," + p->origin + details + "\r\n" + p->data;
}
