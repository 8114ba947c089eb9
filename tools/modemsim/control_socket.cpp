// Owns the control socket (see control_socket.h).
#include "control_socket.h"

#include "common/clock.h"
#include "common/instance.h"
#include "gsm_alphabet.h"
#include "indications.h"
#include "pdu_codec.h"
#include "pty_link.h"
#include "sim_state.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t max_command = 8192;

// input holds bytes received but not yet run: an unfinished line, or whole lines queued behind a
// pending wait.
struct client {
    int fd = -1;
    std::string input;
    bool waiting = false; // a "wait-sent" is pending; later lines wait for it
    // A total that sim().sent must reach, not a number of further messages.
    long wait_count = 0;
    double wait_until = 0; // scaled clock
};

// Held in the one static object that state() returns. A listen_fd below zero means closed, and
// control_fill and control_serve then do nothing.
struct control_state {
    int listen_fd = -1;
    std::string path;
    std::vector<client> clients;
    // The deferred reply of the command being run, for wait-sent.
    bool defer = false;
    // control_command does not know its client, so cmd_wait_sent leaves the count and limit here
    // and run_lines copies them to the client.
    long defer_count = 0;
    double defer_until = 0;
};

control_state& state()
{
    static control_state s;
    return s;
}

// Cuts the first word off rest with just one space after it: "+123  hi" returns "+123" and leaves
// " hi", so message text may begin with a space. Blank input returns "" and empties rest.
std::string next_word(std::string& rest)
{
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos) {
        rest.clear();
        return {};
    }
    size_t end = rest.find(' ', start);
    std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    return word;
}

// Nine digits at most fit even a 32-bit long, so strtol cannot overflow. An empty text gives none,
// so a missing argument fails here too.
std::optional<long> whole_number(const std::string& text, long low, long high)
{
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (!isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high) return std::nullopt;
    return v;
}

bool valid_number(const std::string& number)
{
    // One to 20 digits must follow the optional '+'; a lone '+' fails the size test.
    size_t start = number.starts_with('+') ? 1 : 0;
    if (number.size() <= start || number.size() - start > 20) return false;
    for (size_t i = start; i < number.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(number[i]))) return false;
    return true;
}

// An SMS-DELIVER from a number, its time stamp now.
sms_message incoming_from(const std::string& number, int dcs, std::vector<uint8_t> body)
{
    sms_message m;
    // The '+' chooses the type octet and stays out of the digits: "+123" becomes address "123"
    // with type 0x91, while "123" gets 0x81.
    m.sca = sim().sca.substr(sim().sca.starts_with('+') ? 1 : 0);
    m.sca_type = sim().sca.starts_with('+') ? 0x91 : 0x81;
    m.address = number.starts_with('+') ? number.substr(1) : number;
    m.address_type = number.starts_with('+') ? 0x91 : 0x81;
    m.dcs = dcs;
    m.scts = scts_from_time(clock_wall_time().tv_sec);
    m.body = std::move(body);
    return m;
}

std::string reply(const std::string& problem)
{
    return problem.empty() ? "OK" : "ERROR " + problem;
}

// The PDU of "deliver <number> <text>" (7-bit) or "deliver-ucs2"; "" with the reason in *error.
std::string text_pdu(const std::string& number, const std::string& text, bool ucs2, std::string* error)
{
    if (!valid_number(number)) {
        *error = "bad number";
        return {};
    }
    auto unicode = utf8_decode(text);
    auto body = ucs2 ? unicode_to_ucs2(unicode) : unicode_to_gsm(unicode);
    // Counted on the encoded body, one entry per 7-bit code, so U+20AC, which needs an escape,
    // takes two of the 160. In UCS-2 the 140 octets hold 70 characters, fewer if some lie above
    // U+FFFF.
    if (body.size() > (ucs2 ? 140u : 160u)) {
        *error = "text too long";
        return {};
    }
    return encode_deliver(incoming_from(number, ucs2 ? 8 : 0, std::move(body)));
}

// A raw PDU from the socket: hex, with a service-centre part that fits and a TPDU after it.
std::string raw_pdu(const std::string& hex, std::string* error)
{
    auto octets = from_hex(hex);
    // The first octet gives the length of the service-centre part: with 07 the PDU needs at least
    // 2 + 7 = 9 octets, namely the length, seven more and one of TPDU. The emptiness test must
    // precede the read of that octet.
    if (!octets || octets->empty() || (*octets)[0] > 12 || octets->size() < 2u + (*octets)[0]) {
        *error = "bad pdu";
        return {};
    }
    return hex;
}

std::string cmd_deliver(const std::string& verb, std::string rest)
{
    std::string error;
    std::string pdu;
    if (verb == "deliver-pdu") {
        std::string hex = next_word(rest);
        // A PDU is a single word, whereas the text forms take all of rest as the message.
        if (!rest.empty()) return "ERROR bad pdu";
        pdu = raw_pdu(hex, &error);
    } else {
        std::string number = next_word(rest);
        pdu = text_pdu(number, rest, verb == "deliver-ucs2", &error);
    }
    if (pdu.empty()) return "ERROR " + error;
    return reply(deliver_incoming(pdu));
}

std::string cmd_store(const std::string& verb, std::string rest)
{
    std::string memory = next_word(rest);
    if (memory != "SM" && memory != "ME") return "ERROR bad memory";
    std::string error;
    std::string pdu;
    if (verb == "store-pdu") {
        std::string hex = next_word(rest);
        if (!rest.empty()) return "ERROR bad pdu";
        pdu = raw_pdu(hex, &error);
    } else {
        std::string number = next_word(rest);
        // Stored text is 7-bit in both forms; a character without a code there becomes '?'.
        pdu = text_pdu(number, rest, false, &error);
    }
    if (pdu.empty()) return "ERROR " + error;
    return reply(store_incoming(memory, pdu, verb == "store-quiet"));
}

std::string cmd_fault(std::string rest)
{
    // f is the live setting, so each branch checks its arguments before writing, and a rejected
    // command changes nothing.
    auto& f = sim().faults;
    std::string kind = next_word(rest);
    if (kind == "cms" || kind == "cme") {
        // Any error code a modem or the network may answer a send with.
        auto code = whole_number(next_word(rest), 0, 999);
        if (!code) return "ERROR bad code";
        auto n = whole_number(next_word(rest), 0, 1000000);
        if (!n || !next_word(rest).empty()) return "ERROR bad count";
        // "fault cms 500 2" sets code 500 and coded 2. The cms and cme kinds share these fields,
        // so the later command replaces the earlier.
        f.coded = static_cast<int>(*n);
        f.coded_cme = kind == "cme";
        f.code = static_cast<int>(*code);
        return "OK";
    }
    std::string count = next_word(rest);
    if (!next_word(rest).empty()) return "ERROR bad fault";
    if (kind == "clear" || kind == "short-header") {
        if (!count.empty()) return "ERROR bad fault";
        if (kind == "clear")
            f = fault_state{};
        else
            f.short_header = true;
        return "OK";
    }
    struct named {
        const char* name;
        int* counter;
    };
    const named kinds[] = {{"busy", &f.busy},
                           {"congestion", &f.congestion},
                           {"error", &f.error},
                           {"noprompt", &f.noprompt},
                           {"silent", &f.silent}};
    for (const auto& k : kinds) {
        if (kind != k.name) continue;
        auto n = whole_number(count, 0, 1000000);
        if (!n) return "ERROR bad count";
        *k.counter = static_cast<int>(*n);
        return "OK";
    }
    return "ERROR unknown fault";
}

const char* sim_name(sim_state s)
{
    return s == sim_state::ready ? "ready" : s == sim_state::absent ? "absent" : "inactive";
}

std::string status_json()
{
    const auto& s = sim();
    const auto& a = s.active;
    std::string cnmi;
    for (int v : a.cnmi)
        cnmi += (cnmi.empty() ? "" : ",") + std::to_string(v);
    return std::string("{\"sim\":\"") + sim_name(s.sim) + "\",\"format\":\"" + (a.cmgf ? "text" : "pdu") +
           "\",\"charset\":\"" + a.cscs + "\",\"echo\":" + (a.echo ? "true" : "false") +
           ",\"stored\":{\"SM\":" + std::to_string(s.store.sm.used()) + ",\"ME\":" + std::to_string(s.store.me.used()) +
           "},\"sent\":" + std::to_string(s.sent) + ",\"acks\":" + std::to_string(s.acks) +
           ",\"commands\":" + std::to_string(s.commands) + ",\"unacked\":" + std::to_string(s.unacked) +
           ",\"cmee\":" + std::to_string(a.cmee) + ",\"csdh\":" + std::to_string(a.csdh) + ",\"cnmi\":\"" + cnmi +
           "\",\"wind\":" + std::to_string(s.wind_mask) + ",\"restarting\":" + (restarting() ? "true" : "false") +
           ",\"cfun\":" + (s.radio_on ? "1" : "0") + ",\"profile\":\"" + s.profile_name + "\"}";
}

std::string cmd_wait_sent(std::string rest)
{
    auto n = whole_number(next_word(rest), 0, 1000000);
    std::string secs = next_word(rest);
    // end stays null when no seconds are given, and the test below rejects that. Its range check
    // is negated so that "nan", which strtod accepts, fails as well.
    char* end = nullptr;
    double seconds = secs.empty() ? -1 : std::strtod(secs.c_str(), &end);
    if (!n || !end || *end != '\0' || !(seconds >= 0 && seconds <= 86400) || !rest.empty())
        return "ERROR bad arguments";
    // sent is a running total: with 3 sent, "wait-sent 3 10" answers at once and "wait-sent 4 10"
    // waits for one more.
    if (sim().sent >= *n) return "OK";
    // The limit is the caller's patience in real seconds, whatever the time scale.
    auto& st = state();
    st.defer = true;
    st.defer_count = *n;
    // At time_scale 0.5 a limit of 10 adds 20 to the clock.
    st.defer_until = clock_now() + seconds / instance().time_scale;
    return "";
}

void send_line(int fd, const std::string& text)
{
    std::string data = text + "\n";
    size_t done = 0;
    while (done < data.size()) {
        // send may take part of the data, so done marks the progress. MSG_NOSIGNAL makes a
        // vanished client an error return instead of a SIGPIPE; the client is closed later, in
        // control_serve.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Runs the complete lines a client has sent, stopping at a pending wait.
void run_lines(client& c)
{
    auto& st = state();
    size_t nl;
    while (!c.waiting && (nl = c.input.find('\n')) != std::string::npos) {
        std::string line = c.input.substr(0, nl);
        // Removed before it runs, so that control_check_waits can call run_lines again and go on
        // with the next line.
        c.input.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        traffic_log("CTRL", line);
        std::string answer = control_command(line);
        if (st.defer) {
            // Cleared at once, or the next answer would be taken for a deferred one too.
            st.defer = false;
            c.waiting = true;
            c.wait_count = st.defer_count;
            c.wait_until = st.defer_until;
            continue;
        }
        send_line(c.fd, answer);
    }
}

} // namespace

// Commands that carry message text get rest unsplit, since its spaces matter; sim, csq and ipr,
// tested last, take exactly one word.
std::string control_command(const std::string& raw)
{
    std::string rest = raw;
    std::string verb = next_word(rest);
    auto& s = sim();
    if (verb == "deliver" || verb == "deliver-ucs2" || verb == "deliver-pdu") return cmd_deliver(verb, rest);
    if (verb == "store" || verb == "store-quiet" || verb == "store-pdu") return cmd_store(verb, rest);
    if (verb == "fault") return cmd_fault(rest);
    if (verb == "status")
        return rest.find_first_not_of(' ') == std::string::npos ? "OK " + status_json() : "ERROR bad arguments";
    if (verb == "wait-sent") return cmd_wait_sent(rest);
    std::string arg = next_word(rest);
    bool single = !arg.empty() && rest.find_first_not_of(' ') == std::string::npos;
    if (verb == "sim") {
        if (!single) return "ERROR bad arguments";
        if (arg == "ready")
            sim_change(sim_state::ready);
        else if (arg == "absent")
            sim_change(sim_state::absent);
        else if (arg == "inactive")
            sim_change(sim_state::inactive);
        else
            return "ERROR unknown sim state";
        return "OK";
    }
    if (verb == "csq") {
        // A missing or extra argument turns into nullopt, so the next test covers it along with
        // the value: 0 to 31 and 99 pass, 32 to 98 do not.
        auto n = single ? whole_number(arg, 0, 99) : std::nullopt;
        if (!n || (*n > 31 && *n != 99)) return "ERROR bad value";
        s.csq = static_cast<int>(*n);
        return "OK";
    }
    if (verb == "ipr") {
        auto n = single ? whole_number(arg, 0, 921600) : std::nullopt;
        if (!n) return "ERROR bad value";
        s.ipr = static_cast<int>(*n);
        return "OK";
    }
    if (verb.empty()) return "ERROR empty command";
    return "ERROR unknown command";
}

bool control_open(const std::string& path, std::string* error)
{
    auto& st = state();
    struct sockaddr_un addr {};
    // The closing NUL must fit as well, so a path of exactly that size is refused.
    if (path.size() >= sizeof addr.sun_path) {
        *error = "control socket path too long";
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + strerror(errno);
        return false;
    }
    // Bound and listening under a side name first, then moved into place: a client that finds the path
    // can always connect (between bind and listen it would be refused).
    std::string side = path + ".new";
    // If the four added characters do not fit, it binds in place and the rename is skipped.
    if (side.size() >= sizeof addr.sun_path) side = path;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, side.c_str(), side.size() + 1);
    // bind refuses a name that exists, so a leftover file goes first.
    unlink(side.c_str());
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        (side != path && rename(side.c_str(), path.c_str()) != 0)) {
        *error = "cannot listen on " + path + ": " + strerror(errno);
        // The message is built by now, since unlink and close may change errno.
        unlink(side.c_str());
        close(fd);
        return false;
    }
    st.listen_fd = fd;
    st.path = path;
    return true;
}

void control_close()
{
    auto& st = state();
    for (auto& c : st.clients)
        close(c.fd);
    st.clients.clear();
    if (st.listen_fd >= 0) {
        close(st.listen_fd);
        unlink(st.path.c_str());
    }
    st.listen_fd = -1;
}

int control_fill(fd_set* readable, int max_fd)
{
    auto& st = state();
    if (st.listen_fd < 0) return max_fd;
    FD_SET(st.listen_fd, readable);
    max_fd = std::max(max_fd, st.listen_fd);
    for (auto& c : st.clients) {
        // Waiting clients are watched too, so a hang-up is noticed and their further lines are
        // queued.
        FD_SET(c.fd, readable);
        max_fd = std::max(max_fd, c.fd);
    }
    return max_fd;
}

void control_serve(const fd_set* readable)
{
    auto& st = state();
    if (st.listen_fd < 0) return;
    for (auto& c : st.clients) {
        if (!FD_ISSET(c.fd, readable)) continue;
        char buf[4096];
        ssize_t n = read(c.fd, buf, sizeof buf);
        // End of stream or an error drops the client with its half line or pending wait. Erasing
        // it here would upset the loop, so -1 marks it for erase_if.
        if (n <= 0) {
            close(c.fd);
            c.fd = -1;
            continue;
        }
        c.input.append(buf, static_cast<size_t>(n));
        if (c.input.size() > max_command && c.input.find('\n') == std::string::npos) {
            send_line(c.fd, "ERROR line too long");
            c.input.clear();
        }
        run_lines(c);
    }
    std::erase_if(st.clients, [](const client& c) { return c.fd < 0; });
    // Accepted last: the new descriptor was not in readable, so it is first read in the next
    // round.
    if (FD_ISSET(st.listen_fd, readable)) {
        int fd = accept4(st.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) st.clients.push_back(client{fd, {}, false, 0, 0});
    }
}

double control_next_deadline()
{
    double next = -1;
    for (const auto& c : state().clients) {
        if (!c.waiting) continue;
        // An overdue wait counts as 0, because a negative result means none is pending.
        double left = std::max(0.0, c.wait_until - clock_now());
        if (next < 0 || left < next) next = left;
    }
    return next;
}

void control_check_waits()
{
    for (auto& c : state().clients) {
        if (!c.waiting) continue;
        // Reaching the count wins when the limit has passed as well.
        if (sim().sent >= c.wait_count)
            send_line(c.fd, "OK");
        else if (clock_now() >= c.wait_until)
            send_line(c.fd, "ERROR timeout");
        else
            continue;
        // Must come before run_lines, which stops at a waiting client; a queued line may start a
        // new wait.
        c.waiting = false;
        run_lines(c);
    }
}
