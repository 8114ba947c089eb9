// Owns the select loop (see server_loop.h).
#include "msghub/server/server_loop.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/process.h"
#include "common/wire/meeting_points.h"
#include "msghub/book/address_book_files.h"
#include "msghub/book/csv_import.h"
#include "msghub/jobs/job_status.h"
#include "msghub/server/datagrams.h"
#include "msghub/server/frontend_commands.h"
#include "msghub/server/frontend_pairing.h"
#include "msghub/server/handed_jobs.h"
#include "msghub/server/job_dispatch.h"
#include "msghub/server/message_hand_off.h"
#include "msghub/server/peers.h"
#include "msghub/server/server_state.h"
#include "msghub/server/supervision.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr size_t report_room = 511;
constexpr size_t reply_room = 599;
constexpr int from_mlink = 1;
constexpr const char* export_path = csv_export_file_path;

void append_line(const char* logical, const char* line)
{
    if (FILE* f = std::fopen(instance_path(logical).c_str(), "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

// SIGUSR1: the address book is saved before any waiting request is served.
void run_requested_save()
{
    append_line("/var/run/save_flg_file", "save_flag==1");
    run_frontend_command("save-address-book ^|^");
    append_line("/var/run/save_flg_file", "after strcpy,parse");
    server().save_requested = 0;
    unlink(instance_path("/var/run/save_flag_file").c_str());
}

// Changes are saved a second after the last save at the latest, so that a burst of them (an import,
// a script of edits) costs one save a second and none is lost to a crash for longer than that.
constexpr double book_save_interval = 1.0;

void save_book(const char* why)
{
    server_state& s = server();
    s.book_saved_at = clock_now();
    if (ab_save(s.book) != "SUCCESS") DLOG(2, "The address book could not be saved (%s); trying again.", why);
}

// Seconds of the scaled clock until the book is due to be saved; none while nothing is unsaved.
std::optional<double> book_save_wait()
{
    server_state& s = server();
    if (!ab_unsaved(s.book)) return std::nullopt;
    return std::max(0.0, s.book_saved_at + book_save_interval - clock_now());
}

void save_book_when_due()
{
    std::optional<double> wait = book_save_wait();
    if (wait && *wait <= 0) save_book("changes");
}

void run_child_checks()
{
    DLOG(3, "(signum:%d), setting check_child_flag = 1", SIGCHLD);
    server().check_child_flag = 0;
    mlink_monitor();
    if (server().httpclient_monitored == 1) httpclient_monitor();
    reap_children();
}

// False when the iteration ends early (the broadcast job's name could not be sent).
bool after_message_processor(int action)
{
    server_state& s = server();
    if (action != 0) return true;
    // A broadcast trigger fired: its job goes to the modem daemon unless it had no recipient or
    // went to the pending-job store.
    if (s.no_recipients) {
        s.no_recipients = 0;
        return true;
    }
    if (s.job_deferred != 0) return true;
    if (send_job_name_to_mlink(s.job_file_name) < 0) return false;
    count_job_sent_to_mlink(s.jobs);
    return true;
}

bool process_received_record(const std::string& datagram, const report_action& a)
{
    server_state& s = server();
    send_to_inbox_logger(1, 0, datagram);
    DLOG(5, "argc:%d, argv:%p", a.fields, static_cast<const void*>(datagram.c_str()));
    if (!a.record) {
        DLOG(3, "Received-message record with %d fields, not processed: [%s]", a.fields, datagram.c_str());
        return true;
    }
    const received_record& r = *a.record;
    const std::string* fields[] = {&r.tag, &r.sender, &r.date, &r.time, &r.text, &r.encoding};
    for (int i = 0; i < 6; ++i)
        DLOG(5, "argv[%d]:[%s]", i, fields[i]->c_str());
    if (s.clock_set == 0) {
        s.network_date = r.date.substr(0, 9);
        s.network_time = r.time.substr(0, 9);
    }
    std::string action = build_action_buffer(r);
    DLOG(5, "(SMSG) Send message to message processor. actionbuff: [%s], TRIGGER_FROM_MLINK\n", action.c_str());
    return after_message_processor(run_message_processor(action, from_mlink));
}

// False when the iteration ends here.
bool serve_reports()
{
    char buffer[report_room + 1] = {};
    ssize_t n = recv(server().readfd, buffer, report_room, MSG_DONTWAIT);
    if (n <= 0) {
        take_job_for_mlink();
        return false;
    }
    std::string datagram(buffer, static_cast<size_t>(n));
    datagram = datagram.c_str(); // the text ends at a NUL, as the buffer holds it
    report_action a = dispatch_report(datagram);
    switch (a.kind) {
    case report_kind::job_request:
        take_job_for_mlink();
        break;
    case report_kind::api_outcome:
        DLOG(5, "(SMSapi) Send message to message processor. buff[4]: [%s], TRIGGER_FROM_MLINK. Full Buff: [%s]\n",
             a.processor_text.c_str(), datagram.c_str());
        return after_message_processor(run_message_processor(a.processor_text, from_mlink));
    case report_kind::received_message:
        return process_received_record(datagram, a);
    case report_kind::other:
        DLOG(5, "(SMSG) Send message to message processor. buff[4]: [%s], TRIGGER_FROM_MLINK. Full buff: [%s]\n",
             a.processor_text.c_str(), datagram.c_str());
        return after_message_processor(run_message_processor(a.processor_text, from_mlink));
    }
    return true;
}

// Received messages and API job outcomes mlink reported before the stop wait in the socket, and mlink
// counts them as delivered: the messages reach the inbox logger and the message processor, the outcomes
// the job's status record, before the server ends, or they would be lost with it (a job's record would
// say "being sent" for ever). Job requests and the other reports are left; the next daemon asks again.
void serve_reports_left_at_stop()
{
    constexpr int most = 256; // more than the socket's queue holds
    for (int served = 0; served < most; ++served) {
        char buffer[report_room + 1] = {};
        ssize_t n = recv(server().readfd, buffer, report_room, MSG_DONTWAIT);
        if (n <= 0) return;
        std::string datagram(buffer, static_cast<size_t>(n));
        datagram = datagram.c_str();
        report_action a = dispatch_report(datagram);
        if (a.kind == report_kind::received_message) process_received_record(datagram, a);
        // Only the record is written: a job the outcome would let go out waits for the next server.
        if (a.kind == report_kind::api_outcome) run_message_processor(a.processor_text, from_mlink);
    }
}

std::string send_sms_reply(const std::string& body)
{
    if (api_trigger_hand_off(body)) return "OK";
    return route_send_request(body);
}

std::string first_line(const char* logical)
{
    std::ifstream in(instance_path(logical));
    std::string line;
    std::getline(in, line);
    return line.substr(0, 127);
}

bool write_text(const char* logical, const std::string& text)
{
    FILE* f = std::fopen(instance_path(logical).c_str(), "w");
    if (!f) return false;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return true;
}

// "CSVEXPORT": the push agent's time-out is raised for the download and the old one kept.
// No reply when the location file cannot be written; keep_running false when the saved time-out
// cannot be written.
std::optional<std::string> csv_export(bool& keep_running)
{
    bool had_timeout = access(instance_path("/var/config/httptimeout").c_str(), F_OK) == 0;
    if (had_timeout && !write_text("/var/config/tmp_httptimeout", first_line("/var/config/httptimeout"))) {
        keep_running = false;
        return std::nullopt;
    }
    write_text("/var/config/httptimeout", "3600");
    if (!write_text("/var/run/csv_export_file_location_file", std::string(export_path) + "\n")) return std::nullopt;
    ab_export_csv(server().book, export_path);
    start_address_book_tar();
    return std::string(export_path);
}

void csv_import()
{
    parse_csv(server().book, csv_import_file_path);
    if (FILE* f = std::fopen(instance_path(csv_import_file_path).c_str(), "w")) std::fclose(f);
    unlink(instance_path(csv_column_map_path).c_str());
}

struct frontend_peer {
    struct sockaddr_storage address = {};
    socklen_t length = 0;
};

// A sender is known by its address bytes: the front end's length and body come from one socket.
std::string sender_key(const frontend_peer& peer)
{
    return std::string(reinterpret_cast<const char*>(&peer.address), peer.length);
}

frontend_peer peer_of(const std::string& sender)
{
    frontend_peer peer;
    peer.length = static_cast<socklen_t>(std::min(sender.size(), sizeof peer.address));
    std::memcpy(&peer.address, sender.data(), peer.length);
    return peer;
}

void send_reply(const frontend_peer& peer, const std::string& reply)
{
    std::string text = reply.substr(0, reply_room);
    sendto(server().gui_handler_fd, text.data(), text.size(), 0,
           reinterpret_cast<const struct sockaddr*>(&peer.address), peer.length);
}

// A length whose body did not come: its sender alone is answered, nobody else's request is touched.
void reply_no_body(const std::string& sender)
{
    DLOG(3, "Front-end request: no body came from its sender in time");
    send_reply(peer_of(sender), "ERROR");
}

enum class request_result { answered, length_taken, none_waiting, shut_down };

// One datagram of the front end: a sender's length, or the body that sender's length announced.
request_result serve_one_datagram()
{
    int fd = server().gui_handler_fd;
    frontend_peer peer;
    peer.length = sizeof peer.address;
    char probe = 0;
    // MSG_TRUNC with MSG_PEEK gives the datagram's whole size, so that a body is read whole.
    ssize_t size = recvfrom(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK | MSG_TRUNC,
                            reinterpret_cast<struct sockaddr*>(&peer.address), &peer.length);
    if (size < 0) return request_result::none_waiting;
    std::string datagram(static_cast<size_t>(size), '\0');
    peer.length = sizeof peer.address;
    ssize_t n = recvfrom(fd, datagram.data(), datagram.size(), MSG_DONTWAIT,
                         reinterpret_cast<struct sockaddr*>(&peer.address), &peer.length);
    if (n < 0) return request_result::none_waiting;
    datagram.resize(static_cast<size_t>(n));

    frontend_datagram d = take_frontend_datagram(server().frontend_waiting, sender_key(peer), datagram, clock_now());
    if (d.displaced) reply_no_body(*d.displaced);
    switch (d.what) {
    case frontend_datagram::kind::bad_length:
        if (datagram.empty())
            DLOG(3, "Front-end request with an empty length datagram");
        else
            DLOG(3, "Front-end request without a valid length: [%.*s]%s",
                 static_cast<int>(std::min(datagram.size(), frontend_length_room)), datagram.data(),
                 datagram.size() > frontend_length_room ? "..." : "");
        send_reply(peer, "ERROR");
        return request_result::answered;
    case frontend_datagram::kind::length_taken:
        if (datagram == "0") DLOG(3, "Front-end request of length 0");
        return request_result::length_taken;
    case frontend_datagram::kind::body:
        break;
    }
    bool keep_running = true;
    std::optional<std::string> reply = handle_frontend_body(d.body, keep_running);
    if (!keep_running) return request_result::shut_down;
    if (reply) send_reply(peer, *reply);
    return request_result::answered;
}

// Up to 25 requests (two datagrams each) per wake-up. False when the server must shut down; `drained`
// when the socket was found empty.
bool serve_frontend(bool& drained)
{
    int waiting = 0;
    ioctl(server().gui_handler_fd, FIONREAD, &waiting);
    DLOG(5, "FIONREAD - n - %d", waiting); // a diagnostic like any other, not a bare line on the console
    int answered = 0;
    for (int datagrams = 0; answered < requests_per_wakeup && datagrams < 2 * requests_per_wakeup; ++datagrams) {
        request_result r = serve_one_datagram();
        if (r == request_result::shut_down) return false;
        if (r == request_result::none_waiting) {
            drained = true;
            break;
        }
        if (r == request_result::answered) ++answered;
    }
    return true;
}

// Lengths expire only while nothing waits in the socket: a body that came in time but was not read yet
// (the server was busy) is never taken for late.
void expire_frontend_waiting()
{
    for (const std::string& sender : expire_frontend_lengths(server().frontend_waiting, clock_now()))
        reply_no_body(sender);
}

// The select time-out: 2 seconds, or less when a length's deadline comes first.
struct timeval loop_timeout()
{
    double wait = 2;
    if (std::optional<double> deadline = next_frontend_deadline(server().frontend_waiting))
        wait = std::clamp(*deadline - clock_now(), 0.0, wait);
    if (std::optional<double> save = book_save_wait()) wait = std::min(wait, *save);
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(wait);
    tv.tv_usec = static_cast<suseconds_t>((wait - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

void complete_lb_record()
{
    server_state& s = server();
    if (s.lb_record_path.empty()) return;
    std::string path = instance_path(s.lb_record_path);
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return;
    int32_t list_length = 0;
    bool ok = std::fread(&list_length, sizeof list_length, 1, f) == 1 && list_length >= 0;
    if (ok && std::fseek(f, static_cast<long>(list_length) + 4, SEEK_SET) == 0) {
        int32_t id = s.lb_remote_id;
        std::fwrite(&id, sizeof id, 1, f);
    }
    std::fclose(f);
    if (send_to_sql_logger(s.lb_record_path) <= 0) unlink(path.c_str());
}

void apply_lb_report(const lb_message& m)
{
    server_state& s = server();
    s.lb_status = m.status;
    switch (m.status) {
    case 2:
        s.lb_remote_id = 5;
        if (m.msg_id > 0) record_lb_status(m.msg_id, api_status_lb_pending);
        complete_lb_record();
        break;
    case -1:
        if (m.detail.starts_with("ERROR")) {
            if (m.msg_id > 0) record_lb_status(m.msg_id, api_status_lb_failed);
            if (!s.lb_record_path.empty()) unlink(instance_path(s.lb_record_path).c_str());
        }
        break;
    case 0:
        s.lb_remote_id = m.remote_id;
        inet_aton(m.remote_addr.c_str(), &s.lb_remote_addr);
        s.lb_remote_value = m.remote_value;
        if (m.msg_id > 0) record_lb_status(m.msg_id, api_status_lb_sent);
        complete_lb_record();
        break;
    case 1:
        s.lb_remote_id = m.remote_id;
        if (m.msg_id > 0) record_lb_status(m.msg_id, api_status_lb_sent);
        complete_lb_record();
        break;
    default:
        break;
    }
}

void serve_lb()
{
    char buffer[lb_datagram_room + 1] = {};
    ssize_t n = recv(server().lb_handler_fd, buffer, lb_datagram_room, 0);
    if (n <= 0) {
        system_log(LOG_DEBUG, "debug: %s: %d: %s: recvfrom lb: n:%d, errno:%d, err:[%s]\n", source_basename(__FILE__),
                   __LINE__, __func__, static_cast<int>(n), errno, std::strerror(errno));
        return;
    }
    lb_message m = parse_lb_datagram(std::string_view(buffer, static_cast<size_t>(n)));
    system_log(LOG_DEBUG, "debug: %s: %d: %s: recvfrom lb: n:%d, buf:[%s], argc:%d\n", source_basename(__FILE__),
               __LINE__, __func__, static_cast<int>(n), buffer, m.fields);
    if (m.kind == lb_kind::job_request) {
        hand_out_job_to_lb();
    } else if (m.kind == lb_kind::report) {
        apply_lb_report(m);
        if (m.request) hand_out_job_to_lb();
    }
}

} // namespace

std::optional<std::string> handle_frontend_body(const std::string& body, bool& keep_running)
{
    switch (classify_frontend_body(body)) {
    case frontend_route::send_sms:
        return send_sms_reply(body);
    case frontend_route::csv_import:
        csv_import();
        return "";
    case frontend_route::csv_export:
        return csv_export(keep_running);
    case frontend_route::dialout_request:
        keep_running = dialout_request(dialout_device(body));
        return "";
    case frontend_route::dialout_release:
        keep_running = dialout_release(dialout_device(body));
        return "";
    case frontend_route::command:
        break;
    }
    return run_frontend_command(body).substr(0, reply_room);
}

void start_waiting_on_select()
{
    server_state& s = server();
    std::fprintf(stderr, "debug: %s: %s\n", source_basename(__FILE__), "start_waiting_on_select");
    while (!s.terminate_requested) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s.readfd, &set);
        FD_SET(s.lb_handler_fd, &set);
        FD_SET(s.gui_handler_fd, &set);
        struct timeval tv = loop_timeout();
        int ready =
            clock_select(std::max({s.readfd, s.lb_handler_fd, s.gui_handler_fd}) + 1, &set, nullptr, nullptr, &tv);
        if (s.terminate_requested) break;
        save_book_when_due();
        if (s.time_sync_due) run_time_sync();
        if (s.save_requested) {
            run_requested_save();
            continue;
        }
        if (s.check_child_flag) run_child_checks();
        // Work that waited for a peer or the store goes on at every wake-up, at the latest each time-out.
        flush_logger_backlogs();
        retry_job_for_mlink();
        remove_ended_jobs_now_and_then();
        if (ready <= 0) {
            expire_frontend_waiting();
            continue;
        }
        system_log(LOG_DEBUG, "debug Above FDSET readfd:%d", s.readfd);
        if (FD_ISSET(s.readfd, &set) && !serve_reports()) continue;
        bool drained = !FD_ISSET(s.gui_handler_fd, &set);
        if (!drained && !serve_frontend(drained)) break;
        if (drained) expire_frontend_waiting();
        if (FD_ISSET(s.lb_handler_fd, &set)) serve_lb();
    }
    if (s.terminate_requested) serve_reports_left_at_stop();
    // Whatever ends the server, no change it acknowledged stays unsaved.
    if (ab_unsaved(s.book)) save_book("stop");
}
