// Owns the simulated modem's own output and the routing of incoming messages (see indications.h).
//
// Indications are never written into the middle of an exchange: while a command line or a message body is
// being typed, or an answer is being composed, they wait in a queue and go out right after the answer. This
// is what a modem does with AT+CNMI mode 2 (buffer while the link is reserved, then flush); with mode 1 SMS
// indications that find the link reserved are dropped, and with mode 0 they stay buffered until the mode
// changes, as the standard lays down.
#include "indications.h"

#include "common/clock.h"
#include "profiles.h"
#include "pty_link.h"
#include "sms_render.h"

#include <algorithm>
#include <deque>

namespace {

constexpr double restart_seconds = 0.5;
// What the modem can buffer; beyond it the oldest SMS indication is dropped, as a modem's buffer does.
constexpr size_t max_buffered = 64;

struct queued {
    std::string text;
    bool sms = false;
};

struct indication_state {
    std::deque<queued> queue;
};

indication_state& state()
{
    static indication_state s;
    return s;
}

int cnmi_mode()
{
    return sim().active.cnmi[0];
}

} // namespace

void unsolicited(const std::string& text, bool sms_indication)
{
    if (restarting()) return;
    if (sms_indication && cnmi_mode() == 1 && link_typing()) return;
    auto& q = state().queue;
    q.push_back({text, sms_indication});
    if (q.size() > max_buffered) {
        auto oldest = std::find_if(q.begin(), q.end(), [](const queued& e) { return e.sms; });
        if (oldest != q.end()) q.erase(oldest);
    }
    flush_unsolicited();
}

void flush_unsolicited()
{
    if (link_reserved() || restarting()) return;
    auto& q = state().queue;
    std::string out;
    for (auto it = q.begin(); it != q.end();) {
        if (it->sms && cnmi_mode() == 0) {
            ++it;
            continue;
        }
        out += "\r\n" + it->text + "\r\n";
        it = q.erase(it);
    }
    link_write(out);
}

void cnmi_mode_changed(int old_mode)
{
    if (old_mode != 0 || cnmi_mode() == 0) return;
    if (sim().active.cnmi[4] == 1) {
        auto& q = state().queue;
        std::erase_if(q, [](const queued& e) { return e.sms; });
    }
    flush_unsolicited();
}

void wind_check()
{
    auto& s = sim();
    if (s.wind_mask == 0 || s.sim != sim_state::ready || s.ready_reported || restarting()) return;
    s.ready_reported = true;
    unsolicited("+WIND: 4", false);
}

int registration_stat()
{
    return sim().sim == sim_state::ready && sim().radio_on ? 1 : 0;
}

namespace {

std::string registration_text(const char* name, int n, bool read_form, const char* location)
{
    std::string text = std::string(name) + ": ";
    if (read_form) text += std::to_string(n) + ",";
    text += std::to_string(registration_stat());
    if (n == 2 && registration_stat() == 1) text += location;
    return text;
}

// The vendor's SIM notices of the change, then the registration reports the client asked for.
void report_sim_change_without_wind(sim_state new_state)
{
    const modem_profile& p = profile();
    const auto& notices = new_state == sim_state::ready    ? p.sim_ready
                          : new_state == sim_state::absent ? p.sim_removed
                                                           : p.sim_locked;
    for (const std::string& text : notices)
        unsolicited(text, false);
    if (sim().active.creg != 0) unsolicited(creg_text(false), false);
    if (p.cereg && sim().active.cereg != 0) unsolicited(cereg_text(false), false);
}

} // namespace

std::string creg_text(bool read_form)
{
    return registration_text("+CREG", sim().active.creg, read_form, ",\"00A1\",\"0000B2C3\"");
}

std::string cereg_text(bool read_form)
{
    return registration_text("+CEREG", sim().active.cereg, read_form, ",\"00A1\",\"0000B2C3\",7");
}

void sim_change(sim_state new_state)
{
    auto& s = sim();
    bool changed = s.sim != new_state;
    s.sim = new_state;
    s.ready_reported = false;
    if (!profile().wind) {
        if (changed) report_sim_change_without_wind(new_state);
        return;
    }
    if (new_state == sim_state::ready) {
        wind_check();
        return;
    }
    if (s.wind_mask != 0) unsolicited(new_state == sim_state::absent ? "+WIND: 0" : "+WIND: 1", false);
}

void restart_modem()
{
    auto& s = sim();
    s.active = s.saved;
    s.wind_mask = 0;
    s.mode = link_mode::command;
    s.line.clear();
    s.line_overflow = false;
    s.body.clear();
    s.unacked = 0;
    s.ready_reported = false;
    s.radio_on = true;
    state().queue.clear();
    s.restart_until = clock_now() + restart_seconds;
}

bool restarting()
{
    return sim().restart_until > 0 && clock_now() < sim().restart_until;
}

void restart_done()
{
    sim().restart_until = 0;
    std::string answer;
    answer.swap(sim().answer_after_restart);
    link_write(answer);
    wind_check();
}

std::string deliver_incoming(const std::string& pdu_hex)
{
    auto& s = sim();
    if (s.sim != sim_state::ready) return "sim not ready";
    if (restarting()) return "modem restarting";
    if (!s.radio_on) return "radio off";
    int mt = s.active.cnmi[1];
    if (mt == 2) {
        auto text = render_cmt(pdu_hex);
        if (!text) return "message cannot be shown in text mode";
        if (s.active.csms == 1) ++s.unacked;
        unsolicited(*text, true);
        return "";
    }
    return store_incoming(s.active.cpms[2], pdu_hex, mt == 0);
}

std::string store_incoming(const std::string& memory, const std::string& pdu_hex, bool quiet)
{
    auto& s = sim();
    if (s.sim != sim_state::ready) return "sim not ready";
    sms_memory* mem = s.store.find(memory);
    if (!mem) return "unknown memory";
    int index = mem->store({sms_status::rec_unread, pdu_hex});
    if (index == 0) return "memory full";
    if (!quiet && s.active.cnmi[1] != 0) unsolicited("+CMTI: \"" + memory + "\"," + std::to_string(index), true);
    return "";
}
