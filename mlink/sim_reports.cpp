// Owns reading the SIM and registration reports (see sim_reports.h).
#include "mlink/sim_reports.h"

#include <cctype>
#include <cstddef>

namespace {

// The markers are searched one prefix at a time, so reports are not met in text order. The
// position lets a later report win whichever prefix found it.
struct pin_report {
    size_t at = std::string_view::npos; // position in the text, to keep the last one
    sim_pin pin = sim_pin::unknown;
    std::string evidence;
};

// A report that says nothing about the SIM does not displace an earlier one: after "+CPIN: READY",
// a "+CME ERROR: 14" leaves the state at ready.
void keep_later(pin_report& best, size_t at, sim_pin pin, std::string_view evidence)
{
    if (pin == sim_pin::unknown) return;
    if (best.at != std::string_view::npos && at < best.at) return;
    best = {at, pin, std::string(evidence)};
}

// The rest of the line from `at` on.
std::string_view line_from(std::string_view text, size_t at)
{
    // Without a line end the rest of the text is taken, so a report cut off by the end of a read
    // is still judged by what arrived.
    size_t end = text.find_first_of("\r\n", at);
    return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// The whole decimal number at the start of the text, -1 when there is none.
int leading_number(std::string_view text)
{
    int value = -1;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        // The first digit turns the -1 into a real value, so "0" gives 0 and stays distinct from
        // "no number".
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        // Stopping here keeps a long run of digits from overflowing the int. Such a value is
        // treated as no number at all.
        if (value > 100000) return -1;
    }
    return value;
}

// The tests look at the start of the value, so "NOT READY" cannot pass for "READY". "SIM P" covers
// both the PIN and the PUK requests, and the "PH" forms cover the phone locks.
sim_pin cpin_state(std::string_view value)
{
    if (value.starts_with("READY")) return sim_pin::ready;
    if (value.starts_with("NOT READY") || value.starts_with("NOT INSERTED")) return sim_pin::absent;
    if (value.starts_with("SIM P") || value.starts_with("PH-") || value.starts_with("PH_")) return sim_pin::locked;
    return sim_pin::unknown;
}

// A modem reports this error as a number or as words, depending on its setting, so both forms are
// tested. For words leading_number gives -1, which matches none of the codes.
sim_pin cme_state(std::string_view value)
{
    int code = leading_number(value);
    if (code == 10 || value.starts_with("SIM not inserted")) return sim_pin::absent;
    if (code == 11 || code == 12 || code == 17 || code == 18 || value.starts_with("SIM PIN") ||
        value.starts_with("SIM PUK"))
        return sim_pin::locked;
    if (code == 13 || code == 15 || value.starts_with("SIM failure") || value.starts_with("SIM wrong"))
        return sim_pin::failed;
    return sim_pin::unknown;
}

// Only numeric codes are read here. Codes not listed, 314 among them, say nothing about the SIM,
// so an ordinary sending error does not change its state.
sim_pin cms_state(std::string_view value)
{
    switch (leading_number(value)) {
    case 310:
        return sim_pin::absent;
    case 311:
    case 312:
    case 316:
    case 317:
    case 318:
        return sim_pin::locked;
    case 313:
    case 315:
        return sim_pin::failed;
    default:
        return sim_pin::unknown;
    }
}

// "+QSIMSTAT: <enable>,<inserted>": 0 is a SIM taken out.
sim_pin qsimstat_state(std::string_view value)
{
    size_t comma = value.find(',');
    if (comma == std::string_view::npos) return sim_pin::unknown;
    return leading_number(value.substr(comma + 1)) == 0 ? sim_pin::absent : sim_pin::unknown;
}

// Pairs the start of a report with the function that judges the rest of its line. The space after
// the colon belongs to the prefix, so the value begins at its first character.
struct pin_marker {
    std::string_view prefix;
    sim_pin (*state)(std::string_view value);
};
constexpr pin_marker pin_markers[] = {
    {"+CPIN: ", cpin_state},
    {"+CME ERROR: ", cme_state},
    {"+CMS ERROR: ", cms_state},
    {"+QSIMSTAT: ", qsimstat_state},
    {"+SIMCARD: ",
     [](std::string_view v) { return v.starts_with("NOT AVAILABLE") ? sim_pin::absent : sim_pin::unknown; }},
};

// <stat> of the last report of `prefix` ("+CREG: "). The read answer is "<n>,<stat>[,...]", the
// unsolicited form "<stat>[,"<lac>",...]": a second field that is a bare number makes it the read answer.
int last_registration(std::string_view text, std::string_view prefix)
{
    int stat = -1;
    for (size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        std::string_view fields = line_from(text, at + prefix.size());
        int first = leading_number(fields);
        // A report without a leading number is passed over, and the result of an earlier readable
        // one stays.
        if (first < 0) continue;
        size_t comma = fields.find(',');
        int second = comma == std::string_view::npos ? -1 : leading_number(fields.substr(comma + 1));
        // "+CREG: 2,1" has a numeric second field, so <stat> is 1. In "+CREG: 1,"00A1"" the second
        // field starts with a quote, leading_number gives -1, and the first field, also 1, is
        // taken.
        stat = second >= 0 ? second : first;
    }
    return stat;
}

// Status 1 is registered at home and 5 is registered while roaming; other values count as not
// registered.
bool registered(int stat)
{
    return stat == 1 || stat == 5;
}

} // namespace

sim_reports read_sim_reports(std::string_view text)
{
    pin_report best;
    // Each prefix is searched through the whole text, and keep_later compares positions, so the
    // order of the table does not matter. In "+CPIN: READY\r\n+CME ERROR: 10" the reports stand at
    // 0 and 14, and the second makes the SIM absent.
    for (const pin_marker& m : pin_markers)
        for (size_t at = text.find(m.prefix); at != std::string_view::npos; at = text.find(m.prefix, at + 1))
            keep_later(best, at, m.state(line_from(text, at + m.prefix.size())), line_from(text, at));
    sim_reports r;
    r.pin = best.pin;
    r.pin_evidence = best.evidence;
    r.creg = last_registration(text, "+CREG: ");
    r.cereg = last_registration(text, "+CEREG: ");
    return r;
}

// Fields about which the text said nothing keep their earlier values, so the picture can be built
// up over many reads. An explicit SIM report goes before the conclusion drawn from registration,
// and losing registration does not take back a ready SIM.
void merge_sim_reports(portable_sim& picture, const sim_reports& reports)
{
    if (reports.creg >= 0) picture.creg = reports.creg;
    if (reports.cereg >= 0) picture.cereg = reports.cereg;
    if (reports.pin != sim_pin::unknown)
        picture.pin = reports.pin;
    else if (registered(reports.creg) || registered(reports.cereg))
        picture.pin = sim_pin::ready;
}

sim_verdict judge_sim(const portable_sim& p)
{
    // One of the two registrations is enough: with creg 0 and cereg 1 a ready SIM is enabled. With
    // both still -1 a ready SIM is also enabled, since nothing speaks against it yet.
    bool known = p.creg >= 0 || p.cereg >= 0;
    bool on_network = registered(p.creg) || registered(p.cereg);
    switch (p.pin) {
    case sim_pin::absent:
        return sim_verdict::no_sim;
    case sim_pin::locked:
    case sim_pin::failed:
        return sim_verdict::inactive;
    case sim_pin::ready:
        return known && !on_network ? sim_verdict::inactive : sim_verdict::enabled;
    case sim_pin::unknown:
        break;
    }
    // Without a SIM report, a missing registration is not blamed on the SIM, so the verdict stays
    // unknown rather than inactive.
    return on_network ? sim_verdict::enabled : sim_verdict::unknown;
}

const char* sim_verdict_text(sim_verdict verdict)
{
    // Unknown shares the inactive text, so a caller that must tell the two apart has to test the
    // verdict before asking for its text.
    switch (verdict) {
    case sim_verdict::enabled:
        return "Enabled";
    case sim_verdict::no_sim:
        return "Disabled - No SIM";
    case sim_verdict::inactive:
    case sim_verdict::unknown:
        break;
    }
    return "Disabled - SIM Inactive";
}
