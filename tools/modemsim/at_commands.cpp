// Owns the AT command line and the settings commands (see at_commands.h).
#include "at_commands.h"

#include "at_engine.h"
#include "at_messages.h"
#include "indications.h"
#include "profiles.h"
#include "sim_state.h"
#include "te_charset.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {

using handler = at_result (*)(const at_command&, at_response&);

// The cast to unsigned char matters because toupper is undefined for negative values other than
// EOF.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return out;
}

// Commands that only answer a fixed text to the read or exec form (and OK to the test form).
at_result fixed_info(const at_command& cmd, at_response& r, const char* text)
{
    if (cmd.form == at_form::test) return at_ok();
    // Only the bare command gets the text; the read and set forms end in ERROR.
    if (cmd.form != at_form::exec) return at_error();
    r.info(text);
    return at_ok();
}

// A setting of one number: read "+X: n", test "+X: (range)", set within [low, high].
at_result int_setting(const at_command& cmd, at_response& r, int& value, int low, int high, const char* range,
                      bool empty_is_zero = false)
{
    switch (cmd.form) {
    case at_form::read:
        r.info(cmd.name + ": " + std::to_string(value));
        return at_ok();
    case at_form::test:
        r.info(cmd.name + ": " + range);
        return at_ok();
    case at_form::set: {
        // With empty_is_zero, "AT+CMGF=" means 0. The variable is written only after the range
        // check, so a refused set leaves the old value in force.
        auto v = cmd.args.empty() && empty_is_zero ? std::optional<int>(0) : at_int(cmd.args, low, high);
        if (!v) return cme_error(3);
        value = *v;
        return at_ok();
    }
    case at_form::exec:
        break;
    }
    return at_error();
}

// Gives 0 for a ready SIM, so callers can write "if (int e = ...)". sim_cms_error maps the same
// states to the codes of the message commands.
int sim_cme_error()
{
    switch (sim().sim) {
    case sim_state::ready:
        return 0;
    case sim_state::absent:
        return 10;
    case sim_state::inactive:
        return 14;
    }
    return 0;
}

at_result cmd_echo(const at_command& cmd, at_response&)
{
    // A bare ATE turns echo off. command_byte has already echoed the line and its CR by now, so
    // the change shows from the next input on.
    auto v = cmd.args.empty() ? std::optional<int>(0) : at_int(cmd.args, 0, 1);
    if (!v) return at_error();
    sim().active.echo = *v == 1;
    return at_ok();
}

at_result cmd_ati(const at_command& cmd, at_response& r)
{
    if (!cmd.args.empty() && cmd.args != "0") return at_error();
    r.info("modemsim GSM modem simulator 1.0");
    return at_ok();
}

at_result cmd_store_profile(const at_command&, at_response&)
{
    // Only what lives in active is stored. The wind mask, the rate, the service centre and the
    // radio state sit directly in sim() and are not part of the profile.
    sim().saved = sim().active;
    return at_ok();
}

// Replaces the active settings only; the saved ones stay, so a later ATZ brings back what AT&W
// stored.
at_result cmd_factory(const at_command&, at_response&)
{
    sim().active = modem_settings{};
    // This has to follow the reset above, which wipes the character set. A set given for this
    // simulator wins over the profile's default.
    sim().active.cscs = sim().power_up_charset.empty() ? profile().power_up_charset : sim().power_up_charset;
    return at_ok();
}

at_result cmd_reset_profile(const at_command&, at_response&)
{
    sim().active = sim().saved;
    return at_ok();
}

// at_final_text reads this value once the whole line has run, so "AT+CMEE=1;+CPIN=0" already
// reports its error by number.
at_result cmd_cmee(const at_command& cmd, at_response& r)
{
    return int_setting(cmd, r, sim().active.cmee, 0, 2, "(0-2)", true);
}

// The mask is kept outside the active settings, so AT&F and ATZ do not change it.
at_result cmd_wind(const at_command& cmd, at_response& r)
{
    if (!profile().wind) return at_error(); // a vendor's command the other modems do not know
    return int_setting(cmd, r, sim().wind_mask, 0, 65535, "(0-65535)");
}

at_result cmd_ipr(const at_command& cmd, at_response& r)
{
    static const std::array<int, 9> rates{0, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    // The set form is handled here because the legal rates are a list, not a range: 14400 lies
    // within the bounds but is refused. Only the other forms reach int_setting, so the 0, 0 limits
    // passed there play no part.
    if (cmd.form == at_form::set) {
        auto v = at_int(cmd.args, 0, 230400);
        if (!v || std::find(rates.begin(), rates.end(), *v) == rates.end()) return cme_error(3);
        sim().ipr = *v;
        return at_ok();
    }
    return int_setting(cmd, r, sim().ipr, 0, 0, "(0,2400,4800,9600,19200,38400,57600,115200,230400)");
}

at_result cmd_cmgf(const at_command& cmd, at_response& r)
{
    return int_setting(cmd, r, sim().active.cmgf, 0, 1, "(0,1)", true);
}

at_result cmd_csdh(const at_command& cmd, at_response& r)
{
    return int_setting(cmd, r, sim().active.csdh, 0, 1, "(0,1)", true);
}

at_result cmd_wuss(const at_command& cmd, at_response& r)
{
    if (!profile().wind) return at_error();
    return int_setting(cmd, r, sim().active.wuss, 0, 1, "(0,1)");
}

// The value set here decides whether AT+CNMA is accepted: at_cnma refuses unless it is 1.
at_result cmd_csms(const at_command& cmd, at_response& r)
{
    auto& s = sim().active;
    switch (cmd.form) {
    case at_form::read:
        // The read form puts the chosen service before the three support flags, while the set form
        // answers the flags alone. After AT+CSMS=1 a read gives "+CSMS: 1,1,1,1".
        r.info("+CSMS: " + std::to_string(s.csms) + ",1,1,1");
        return at_ok();
    case at_form::test:
        r.info("+CSMS: (0,1)");
        return at_ok();
    case at_form::set: {
        auto v = at_int(cmd.args, 0, 1);
        if (!v) return cms_error(302);
        s.csms = *v;
        r.info("+CSMS: 1,1,1");
        return at_ok();
    }
    case at_form::exec:
        break;
    }
    return at_error();
}

at_result cmd_cnmi(const at_command& cmd, at_response& r)
{
    auto& s = sim().active;
    if (cmd.form == at_form::read) {
        r.info("+CNMI: " + std::to_string(s.cnmi[0]) + "," + std::to_string(s.cnmi[1]) + "," +
               std::to_string(s.cnmi[2]) + "," + std::to_string(s.cnmi[3]) + "," + std::to_string(s.cnmi[4]));
        return at_ok();
    }
    if (cmd.form == at_form::test) {
        r.info(cnmi_test_answer());
        return at_ok();
    }
    if (cmd.form != at_form::set) return at_error();
    const auto& allowed = profile().cnmi;
    auto args = at_split_args(cmd.args);
    // This check protects the loop, which uses the argument position as an index into both allowed
    // and next.
    if (args.size() > 5) return cms_error(302);
    // Changes are gathered in a copy, so a refused value in the third place does not leave the
    // first two changed.
    auto next = s.cnmi;
    for (size_t i = 0; i < args.size(); ++i) {
        // An omitted value keeps its current setting: "2,,0" on top of 1,1,0,0,0 gives 2,1,0,0,0,
        // provided the profile allows the 2 and the 0.
        if (args[i].empty()) continue;
        auto v = at_int(args[i], 0, 255);
        if (!v || std::find(allowed[i].begin(), allowed[i].end(), *v) == allowed[i].end()) return cms_error(302);
        next[i] = *v;
    }
    // The previous mode must be saved before the assignment, since cnmi_mode_changed is told the
    // old mode and can find the new one in the settings.
    int old_mode = s.cnmi[0];
    s.cnmi = next;
    cnmi_mode_changed(old_mode);
    return at_ok();
}

// The four numbers are the first octet, validity, protocol identifier and data coding that
// text_mode_message puts into each text-mode message. They are checked here only as bytes.
at_result cmd_csmp(const at_command& cmd, at_response& r)
{
    auto& s = sim().active;
    if (cmd.form == at_form::read) {
        r.info("+CSMP: " + std::to_string(s.csmp[0]) + "," + std::to_string(s.csmp[1]) + "," +
               std::to_string(s.csmp[2]) + "," + std::to_string(s.csmp[3]));
        return at_ok();
    }
    if (cmd.form == at_form::test) return at_ok();
    if (cmd.form != at_form::set) return at_error();
    auto args = at_split_args(cmd.args);
    if (args.size() > 4) return cms_error(305);
    // As with AT+CNMI, the copy makes the change all or nothing, and empty arguments keep their
    // old values.
    auto next = s.csmp;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].empty()) continue;
        auto v = at_int(args[i], 0, 255);
        if (!v) return cms_error(305);
        next[i] = *v;
    }
    s.csmp = next;
    return at_ok();
}

at_result cmd_cscs(const at_command& cmd, at_response& r)
{
    auto& s = sim().active;
    switch (cmd.form) {
    case at_form::read:
        r.info("+CSCS: \"" + s.cscs + "\"");
        return at_ok();
    case at_form::test:
        r.info(cscs_test_answer());
        return at_ok();
    case at_form::set: {
        auto args = at_split_args(cmd.args);
        // Upper case first, so that a client may write the name in any case, and the stored name
        // has one spelling for the later conversions.
        std::string set = upper(args[0]);
        const auto& offered = profile().charsets;
        bool offers = std::find(offered.begin(), offered.end(), set) != offered.end();
        // A set must be both known to the converter and offered by the profile, because te_to_body
        // later converts message text with whatever is stored here.
        if (args.size() != 1 || !te_charset_known(set) || !offers) return cme_error(4);
        s.cscs = set;
        return at_ok();
    }
    case at_form::exec:
        break;
    }
    return at_error();
}

at_result cmd_csq(const at_command& cmd, at_response& r)
{
    if (cmd.form == at_form::test) {
        r.info("+CSQ: (0-31,99),(0-7,99)");
        return at_ok();
    }
    if (cmd.form != at_form::exec) return at_error();
    // The bit error rate is fixed at 99, which stands for not known.
    r.info("+CSQ: " + std::to_string(sim().csq) + ",99");
    return at_ok();
}

// Expects names that the store knows, since the pointer from find is used unchecked; cmd_cpms
// keeps this true by looking up each name before storing it. The read form wants the names in
// front of the counts, the set form only the counts.
std::string cpms_counts(const std::array<std::string, 3>& mems, bool with_names)
{
    std::string out;
    for (const auto& name : mems) {
        auto* mem = sim().store.find(name);
        if (!out.empty()) out += ",";
        if (with_names) out += "\"" + name + "\",";
        out += std::to_string(mem->used()) + "," + std::to_string(sms_memory_slots);
    }
    return out;
}

at_result cmd_cpms(const at_command& cmd, at_response& r)
{
    auto& s = sim().active;
    if (cmd.form == at_form::test) {
        r.info("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")");
        return at_ok();
    }
    if (cmd.form == at_form::exec) return at_error();
    // The test form is answered above without a SIM; reading and setting need a ready one.
    if (int e = sim_cms_error()) return cms_error(e);
    if (cmd.form == at_form::read) {
        r.info("+CPMS: " + cpms_counts(s.cpms, true));
        return at_ok();
    }
    auto args = at_split_args(cmd.args);
    if (args.size() > 3) return cms_error(302);
    // Fewer than three names leave the remaining memories as they were, and an unknown name
    // changes none. The first memory is the one that AT+CMGR, AT+CMGL and AT+CMGD work on.
    auto next = s.cpms;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = upper(args[i]);
        if (!sim().store.find(name)) return cms_error(302);
        next[i] = name;
    }
    s.cpms = next;
    r.info("+CPMS: " + cpms_counts(s.cpms, false));
    return at_ok();
}

at_result cmd_cgmi(const at_command& c, at_response& r)
{
    return fixed_info(c, r, "SMSGW");
}
at_result cmd_cgmm(const at_command& c, at_response& r)
{
    return fixed_info(c, r, "MODEMSIM");
}
at_result cmd_cgmr(const at_command& c, at_response& r)
{
    return fixed_info(c, r, "modemsim 1.0");
}
at_result cmd_cgsn(const at_command& c, at_response& r)
{
    return fixed_info(c, r, "358000000000012");
}

at_result cmd_cimi(const at_command& c, at_response& r)
{
    // Only the exec form depends on the SIM, so the test form still answers OK without one.
    if (int e = sim_cme_error(); e && c.form == at_form::exec) return cme_error(e);
    return fixed_info(c, r, "001010000000001");
}

at_result cmd_cpin(const at_command& cmd, at_response& r)
{
    if (cmd.form == at_form::test) return at_ok();
    if (cmd.form != at_form::read) return cme_error(3); // no PIN is ever asked for
    // This has to come before the general SIM check, which would answer code 14 for the same
    // state. Profiles without pin_locked_answer take that path.
    if (sim().sim == sim_state::inactive && profile().pin_locked_answer) {
        r.info("+CPIN: SIM PIN");
        return at_ok();
    }
    if (int e = sim_cme_error()) return cme_error(e);
    r.info("+CPIN: READY");
    return at_ok();
}

at_result cmd_csca(const at_command& cmd, at_response& r)
{
    auto& s = sim();
    if (cmd.form == at_form::test) return at_ok();
    if (cmd.form == at_form::exec) return at_error();
    if (int e = sim_cms_error()) return cms_error(e);
    if (cmd.form == at_form::read) {
        // The address type is derived from the number at each read: 145 with a leading "+", 129
        // without.
        r.info("+CSCA: \"" + s.sca + "\"," + (s.sca.starts_with('+') ? "145" : "129"));
        return at_ok();
    }
    auto args = at_split_args(cmd.args);
    std::string number = args[0];
    size_t start = number.starts_with('+') ? 1 : 0;
    // Needs 1 to 20 digits after the optional "+". The first test refuses an empty number and a
    // lone "+", which all_of would accept because it is true for an empty range.
    bool digits = number.size() > start && number.size() - start <= 20 &&
                  std::all_of(number.begin() + static_cast<long>(start), number.end(),
                              [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; });
    // A second argument is allowed but not looked at, as the read form works out the type from the
    // number.
    if (!digits || args.size() > 2) return cms_error(304);
    s.sca = number;
    return at_ok();
}

at_result cmd_creg(const at_command& cmd, at_response& r)
{
    // The read answer comes from creg_text, so int_setting sees only the other forms here.
    if (cmd.form == at_form::read) {
        r.info(creg_text(true));
        return at_ok();
    }
    return int_setting(cmd, r, sim().active.creg, 0, 2, "(0-2)");
}

at_result cmd_cereg(const at_command& cmd, at_response& r)
{
    if (!profile().cereg) return at_error(); // a modem without LTE
    if (cmd.form == at_form::read) {
        r.info(cereg_text(true));
        return at_ok();
    }
    return int_setting(cmd, r, sim().active.cereg, 0, 2, "(0-2)");
}

at_result cmd_cops(const at_command& cmd, at_response& r)
{
    switch (cmd.form) {
    case at_form::read:
        r.info(sim().sim == sim_state::ready ? "+COPS: 0,0,\"SIMNET\"" : "+COPS: 0");
        return at_ok();
    case at_form::test:
        r.info("+COPS: (2,\"SIMNET\",\"SIMNET\",\"00101\"),,(0-4),(0-2)");
        return at_ok();
    case at_form::set:
        // The mode is checked for its range but not stored, so a set does not alter what the read
        // form reports.
        return at_int(at_split_args(cmd.args)[0], 0, 4) ? at_ok() : cme_error(3);
    case at_form::exec:
        break;
    }
    return at_error();
}

at_result cmd_cfun(const at_command& cmd, at_response& r)
{
    switch (cmd.form) {
    case at_form::read:
        r.info(sim().radio_on ? "+CFUN: 1" : "+CFUN: 0");
        return at_ok();
    case at_form::test:
        r.info("+CFUN: (0,1)");
        return at_ok();
    case at_form::set: {
        auto level = at_int(cmd.args, 0, 1);
        if (!level) return cme_error(3);
        if (*level == 0) {
            // While the radio is off, AT+CMGS is refused with +CMS ERROR 331.
            sim().radio_on = false; // minimum functionality: the radio goes off, the modem stays up
            return at_ok();
        }
        // The handler only asks for the restart; at_run_line recognises this code together with
        // the command name and carries it out after the rest of the line.
        return {at_status::ok, 1}; // code 1: restart, and answer once it is over
    }
    case at_form::exec:
        break;
    }
    return at_error();
}

// The name must be in upper case and include its "+" or "&", because parse_commands delivers it
// that way and the comparison is exact.
struct entry {
    const char* name;
    handler run;
};

// Two commands are also known by name outside the table: parse_commands ends the line at "+CMGS",
// and at_run_line looks for "+CFUN" to restart.
const entry table[] = {
    {"E", cmd_echo},     {"I", cmd_ati},      {"&W", cmd_store_profile}, {"&F", cmd_factory}, {"Z", cmd_reset_profile},
    {"+CMEE", cmd_cmee}, {"+WIND", cmd_wind}, {"+IPR", cmd_ipr},         {"+CMGF", cmd_cmgf}, {"+CSDH", cmd_csdh},
    {"+WUSS", cmd_wuss}, {"+CSMS", cmd_csms}, {"+CNMI", cmd_cnmi},       {"+CSMP", cmd_csmp}, {"+CSCS", cmd_cscs},
    {"+CSQ", cmd_csq},   {"+CPMS", cmd_cpms}, {"+CGMI", cmd_cgmi},       {"+CGMM", cmd_cgmm}, {"+CGMR", cmd_cgmr},
    {"+CGSN", cmd_cgsn}, {"+CIMI", cmd_cimi}, {"+CPIN", cmd_cpin},       {"+CSCA", cmd_csca}, {"+CREG", cmd_creg},
    {"+COPS", cmd_cops}, {"+CFUN", cmd_cfun}, {"+CMGS", at_cmgs},        {"+CMGR", at_cmgr},  {"+CMGL", at_cmgl},
    {"+CMGD", at_cmgd},  {"+CNMA", at_cnma},
    {"+CEREG", cmd_cereg},
};

// Gives null for an unknown name, which at_run_line turns into ERROR.
handler find_handler(const std::string& name)
{
    for (const auto& e : table)
        if (name == e.name) return e.run;
    return nullptr;
}

// Splits the text after "AT" into commands: basic ones (a letter or "&" and a letter, then digits) and
// extended ones ("+NAME" with "=", "?" or "=?", ended by ";" outside quotes). None on a syntax error.
std::optional<std::vector<at_command>> parse_commands(std::string_view text)
{
    // "E0+CMGF=1;+CSQ" gives three commands: E with argument 0, +CMGF in set form with 1, and
    // +CSQ. A basic command needs no separator after it, since its digits end it.
    std::vector<at_command> out;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == ';') {
            ++i;
            continue;
        }
        at_command cmd;
        if (c == '+' || c == '&' || isalpha(static_cast<unsigned char>(c))) {
            // The first character is consumed here, so each pass moves forward even when no name
            // or argument follows.
            size_t start = i++;
            if (c == '+') {
                while (i < text.size() && isalnum(static_cast<unsigned char>(text[i])))
                    ++i;
            } else if (c == '&') {
                // Whatever follows "&" is taken into the name; a pair that is not in the table
                // fails later, at dispatch.
                if (i < text.size()) ++i;
            }
            cmd.name = upper(text.substr(start, i - start));
        } else {
            return std::nullopt;
        }
        if (cmd.name.starts_with('+')) {
            // The test form must be tried before "=", or "=?" would be read as a set with the
            // argument "?".
            if (text.substr(i).starts_with("=?")) {
                cmd.form = at_form::test;
                i += 2;
            } else if (text.substr(i).starts_with("?")) {
                cmd.form = at_form::read;
                ++i;
            } else if (text.substr(i).starts_with("=")) {
                cmd.form = at_form::set;
                size_t start = ++i;
                bool quoted = false;
                // A semicolon inside quotes belongs to the argument. If the quote is not closed,
                // the argument runs to the end of the line.
                while (i < text.size() && (quoted || text[i] != ';')) {
                    if (text[i] == '"') quoted = !quoted;
                    ++i;
                }
                cmd.args = std::string(text.substr(start, i - start));
            }
        } else {
            // Basic commands keep the form at_command starts with and carry only digits, so their
            // handlers look at args rather than at the form.
            size_t start = i;
            while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])))
                ++i;
            cmd.args = std::string(text.substr(start, i - start));
        }
        out.push_back(cmd);
        if (cmd.name == "+CMGS") break; // the body follows; nothing after it on the line counts
    }
    return out;
}

} // namespace

std::string at_run_line(const std::string& raw)
{
    auto& s = sim();
    // Counted before the faults, so lines that are swallowed or answered busy are included.
    ++s.commands;
    // Each fault counts lines, not commands, and silence is used up first. With silent and busy
    // both at 1, the first line gets no answer, the second gets 515 and the third runs.
    if (s.faults.silent > 0) {
        --s.faults.silent;
        return "";
    }
    if (s.faults.busy > 0) {
        --s.faults.busy;
        // Written out directly, so this error shows its number even under AT+CMEE=0.
        return "\r\n+CME ERROR: 515\r\n";
    }
    std::string line = raw;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    size_t start = line.find_first_not_of(' ');
    // The prefix is accepted in either case and after leading spaces. The length test refuses a
    // single character.
    if (start == std::string::npos || line.size() - start < 2 || upper(line.substr(start, 2)) != "AT")
        return "\r\nERROR\r\n";
    auto commands = parse_commands(std::string_view(line).substr(start + 2));
    // A syntax error anywhere refuses the line before any command has run. An error from a handler
    // is different: the commands before it have already taken effect.
    if (!commands) return "\r\nERROR\r\n";
    at_response response;
    // A bare "AT" yields no commands, so this initial value is its answer.
    at_result result = at_ok();
    bool restart = false;
    for (const auto& cmd : *commands) {
        handler run = find_handler(cmd.name);
        result = run ? run(cmd, response) : at_error();
        // The wish is only noted, because later commands on the line still have to run.
        if (result.status == at_status::ok && cmd.name == "+CFUN" && result.code == 1) restart = true;
        // Stops at the first result that is not ok, which includes the prompt; the text gathered
        // so far stays in response.
        if (result.status != at_status::ok) break;
    }
    // No final result yet: at_cmgs has switched the link to body mode, and cmgs_finish supplies
    // the result when the body ends.
    if (result.status == at_status::prompt) return response.text + "\r\n> ";
    if (result.status == at_status::no_answer) return "";
    std::string answer = response.text + at_final_text(result);
    // If a later command on the line failed, the restart is dropped and the error is returned
    // instead.
    if (restart && result.status == at_status::ok) {
        restart_modem();
        // The caller gets nothing now; the finished answer is left in the state to be given after
        // the restart.
        s.answer_after_restart = answer;
        return "";
    }
    return answer;
}
