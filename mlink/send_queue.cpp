// Owns the send queue (see send_queue.h).
#include "mlink/send_queue.h"

#include "common/instance.h"
#include "common/job_handout.h"
#include "common/log.h"
#include "common/text.h"
#include "mlink/charset.h"
#include "mlink/job_file.h"
#include "mlink/report_link.h"
#include "mlink/sms_pdu.h"
#include "mlink/state.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

// Beside the unfinished-jobs file, whose format others may read and which stays as it is.
constexpr const char* job_progress_file = "/var/run/unfinished_jobs_progress";
constexpr std::string_view broadcast_prefix = "ISABROADCASTTRIGGER";
// "ISABROADCASTTRIGGER", a space, the one-digit modem index and a space.
constexpr size_t broadcast_name_offset = 22;

bool starts_with(const char* text, std::string_view prefix)
{
    return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

void copy_bounded(char* dest, size_t size, const char* src)
{
    std::snprintf(dest, size, "%s", src ? src : "");
}

// Job files are temporary files the message server writes under /tmp. A name anywhere else came
// from something other than the server, and loading or deleting it could touch any file.
bool job_file_name_acceptable(const char* name)
{
    return starts_with(name, "/tmp/") && !std::strstr(name, "..");
}

// A whole unsigned decimal number of at most `max`; none for anything else (a sign, blanks, letters,
// an empty field, a value beyond max).
std::optional<int32_t> whole_decimal(std::string_view text, int32_t max)
{
    int32_t value = 0;
    if (text.empty() || text[0] == '-') return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

constexpr int32_t max_enctype = 2; // 0 7-bit, 1 8-bit, 2 UCS2

// What a job file holds must be sendable: a known encoding and, for a job of one recipient, a number
// with a digit (in a longer list a bad number fails only its own recipient when its turn comes).
bool job_file_contents_acceptable(const sendqueue_node* node, const job_file_contents& contents)
{
    if (contents.enctype < 0 || contents.enctype > max_enctype) {
        TLOG(2, "Job file with unknown encoding %d refused: [%s]", contents.enctype, node->filename);
        return false;
    }
    if (contents.no_of_recp == 1 && !has_digit(contents.first_number)) {
        TLOG(2, "Job file whose only number has no digit refused: [%s]", node->filename);
        return false;
    }
    return true;
}

int fill_from_job_file(const char* name, sendqueue_node* node)
{
    node->msg_id = 0;
    node->api_job_stat = job_pending;
    copy_bounded(node->filename, sizeof node->filename, name);
    if (!node->filename[0]) return -1;

    job_name numbers = parse_job_file_name(node->filename);
    if (!numbers.id_valid) {
        TLOG(2, "Job file name whose message id is not a number that fits refused: [%s]", node->filename);
        return -1;
    }
    node->msg_id = static_cast<int32_t>(numbers.msg_id);
    if (numbers.numbers >= 3) TLOG(4, "Found -, MsgID: %d", node->msg_id);
    node->priority = numbers.priority;

    if (!job_file_name_acceptable(node->filename)) {
        TLOG(2, "Job file outside /tmp refused: [%s]", node->filename);
        return -1;
    }
    job_file_contents contents;
    switch (job_file_read(node->filename, contents)) {
    case job_file_ok:
        break;
    case job_file_cannot_open:
        TLOG(3, "Unable to open job file: [%s]", node->filename);
        return -1;
    case job_file_no_number:
        TLOG(3, "Error! No send number found!");
        return -1;
    default:
        TLOG(2, "Job file has a bad header or is truncated: [%s]", node->filename);
        return -1;
    }
    if (!job_file_contents_acceptable(node, contents)) return -1;
    node->no_of_recp = contents.no_of_recp;
    node->enctype = contents.enctype;
    node->sms_len = static_cast<int32_t>(contents.text.size() - 1);
    node->sms_text = std::move(contents.text);
    copy_bounded(node->send_number, sizeof node->send_number, contents.first_number);
    node->filepos = contents.next_pos;
    TLOG(3,
         "Command message parsed, no_of_recp: %d, msg_id: %d, number: [%s], enc: %d, priority: %d, sms_len: %d, "
         "sms_text: [%s]",
         node->no_of_recp, node->msg_id, node->send_number, node->enctype, node->priority, node->sms_len,
         node->sms_text.data());
    return 1;
}

// A job file that cannot be loaded is deleted (a name refused as foreign is left alone), and the
// message server learns both that the modem is free and, for an API job, that the job failed.
void refuse_job_file(std::unique_ptr<sendqueue_node> node)
{
    TLOG(3, "Add from file failed. Delete file : [%s]", node->filename);
    if (node->filename[0] && job_file_name_acceptable(node->filename)) unlink(instance_path(node->filename).c_str());
    sendqueue_job_ended(*node, job_error);
    // The job ends here: its unfinished-jobs line (if a start-up pass read one) goes with it.
    sendqueue_node_free(std::move(node));
}

// A job the previous daemon had begun goes on at the recipient its progress record names, with the
// outcome so far. False when nothing is left to send: the job is then ended here, as Done with Error
// when its file cannot give the recipient's number.
bool resume_from_progress(std::unique_ptr<sendqueue_node>& node)
{
    std::optional<job_progress> progress = job_progress_read(job_progress_file);
    if (!progress || progress->name != node->filename || progress->next_recipient == 0) return true;
    node->api_job_stat = static_cast<job_status>(progress->status); // as the record holds it
    if (progress->next_recipient < node->no_of_recp) {
        // filepos points behind the first slot; the recipient's slot lies next_recipient slots further.
        node->filepos += job_file_number_slot * (progress->next_recipient - 1);
        if (sendqueue_node_get_next_number(node.get()) == 1) {
            node->recipients_before = progress->next_recipient;
            TLOG(3, "Resuming job [%s] at recipient %d of %d, status %d", node->filename, progress->next_recipient + 1,
                 node->no_of_recp, node->api_job_stat);
            return true;
        }
        node->api_job_stat = job_done_with_error;
    }
    TLOG(3, "Job [%s] has no recipient left after a restart. Status: %d", node->filename, node->api_job_stat);
    sendqueue_job_ended(*node, node->api_job_stat);
    sendqueue_node_free(std::move(node));
    return false;
}

void queue_with_spans(std::unique_ptr<sendqueue_node> node)
{
    TLOG(3, "Calculate spans");
    sendqueue_node_calc_spans(node.get());
    TLOG(3, "Add to queue");
    sendqueue_queue_add_node(std::move(node));
    TLOG(3, "Done");
}

// Capacity of a message of `total` parts when each part carries the marker of its own numbers.
long long capacity_with_markers(int enctype, int max_span_len, int total)
{
    long long sum = 0;
    for (int span = 1; span <= total; ++span)
        sum += max_span_len - part_marker_room(enctype, span, total);
    return sum;
}

int count_spans(int enctype, int sms_len, int max_span_len, int reserve, bool uses_marker)
{
    if (sms_len <= max_span_len) return 1;
    int total = (sms_len + (max_span_len - reserve) - 1) / (max_span_len - reserve);
    // The reserve fits the marker of one-digit part numbers. From ten parts on the marker grows
    // ("(10of12)" takes eight characters, in UCS2 32 hex digits), so the parts are counted with the
    // room of their real markers: no part is ever longer than the message capacity, at the price of
    // one more part now and then.
    if (uses_marker && total >= 10)
        while (capacity_with_markers(enctype, max_span_len, total) < sms_len)
            ++total;
    return total;
}

// Parts the senders' slicing makes of a 7-bit text of `total` parts: an escape pair kept whole at a cut
// moves one code into the next part.
int sliced_parts(const sendqueue_node* node, int total, int reserve, bool uses_marker)
{
    std::string_view codes(node->sms_text.data(), std::min(node->sms_text.size(), static_cast<size_t>(node->sms_len)));
    int parts = 0;
    for (int pos = 0; pos < node->sms_len; ++parts) {
        int room = node->max_span_len - (uses_marker ? part_marker_room(0, parts + 1, total) : reserve);
        int slice = sms_slice_length(sms_alphabet::gsm7, codes, pos, room);
        if (slice <= 0) return total; // no room at all: leave the count as computed
        pos += slice;
    }
    return parts;
}

int count_sliced_spans(const sendqueue_node* node, int reserve, bool uses_marker)
{
    int total = count_spans(node->enctype, node->sms_len, node->max_span_len, reserve, uses_marker);
    if (total == 1 || node->enctype != 0) return total;
    // More parts can only lengthen the markers, so the count only grows and settles.
    for (int parts; (parts = sliced_parts(node, total, reserve, uses_marker)) > total;)
        total = parts;
    return total;
}

} // namespace

sendqueue_state& sendqueue()
{
    static sendqueue_state s;
    return s;
}

std::string part_marker(int enctype, int span, int total_spans)
{
    if (total_spans < 2) return "";
    if (enctype <= 1) return "(" + std::to_string(span) + "of" + std::to_string(total_spans) + ")";
    // UCS2 as hex: each character of the marker as its four-digit code.
    auto hex_digits = [](int number) {
        std::string out;
        char code[8];
        for (char c : std::to_string(number)) {
            std::snprintf(code, sizeof code, "%04x", static_cast<unsigned>(c));
            out += code;
        }
        return out;
    };
    return "0028" + hex_digits(span) + "006F0066" + hex_digits(total_spans) + "0029";
}

int sendqueue_node_slice(const sendqueue_node* node, int room)
{
    sms_alphabet alphabet = node->enctype == 0 ? sms_alphabet::gsm7 : sms_alphabet::eight_bit;
    size_t length = std::min(node->sms_text.size(), static_cast<size_t>(std::max(node->sms_len, 0)));
    std::string_view units(node->sms_text.data(), length);
    return sms_slice_length(alphabet, units, node->span_pos, room);
}

int part_marker_room(int enctype, int span, int total_spans)
{
    return static_cast<int>(part_marker(enctype, span, total_spans).size());
}

int part_header_room(int enctype)
{
    if (enctype == 0) return 7; // six octets plus the fill bit, counted in septets
    if (enctype == 1) return 6;
    return 24;
}

std::string sendqueue_node_next_part(sendqueue_node* node, bool with_header)
{
    bool several = node->total_spans > 1;
    std::string part = several && !with_header ? part_marker(node->enctype, node->span, node->total_spans) : "";
    int room = node->max_span_len;
    if (several) room -= with_header ? part_header_room(node->enctype) : static_cast<int>(part.size());
    int slice = sendqueue_node_slice(node, room);
    node->last_span_len = slice;
    part.append(node->sms_text.data() + node->span_pos, static_cast<size_t>(slice));
    return part;
}

void sendqueue_node_clear(sendqueue_node* node)
{
    if (!node) return;
    *node = sendqueue_node{};
}

int sendqueue_node_fill_from_message(const char* text, sendqueue_node* node)
{
    std::string copy = text + std::strlen("message ");
    char* fields[4];
    fields[0] = split_next(copy.data(), "^|^");
    for (int i = 1; i < 4 && fields[i - 1]; ++i)
        fields[i] = split_next(nullptr, "^|^");
    if (!fields[0] || !fields[1] || !fields[2] || !fields[3]) {
        TLOG(2, "Message command without its four fields refused: [%s]", text);
        return -1;
    }
    const char* body = split_next_rest();
    int length = std::atoi(fields[3]);
    if (length < 0) {
        TLOG(2, "Message command with a negative length refused: [%s]", text);
        return -1;
    }
    std::optional<int32_t> id = whole_decimal(fields[0], std::numeric_limits<int32_t>::max());
    if (!id) {
        TLOG(2, "Message command whose id is not a number that fits refused: [%s]", text);
        return -1;
    }
    node->msg_id = *id;
    std::optional<int32_t> enctype = whole_decimal(fields[2], max_enctype);
    if (!enctype) {
        TLOG(2, "Message command with an unknown encoding refused: [%s]", text);
        return -1;
    }
    node->enctype = *enctype;
    copy_bounded(node->send_number, sizeof node->send_number, fields[1]);
    if (!has_digit(node->send_number)) {
        TLOG(2, "Message command whose number has no digit refused: [%s]", text);
        return -1;
    }
    // The length field is only believed up to the text that is really there, so no later step can
    // read past the buffer.
    size_t present = std::strlen(body);
    size_t taken = std::min(static_cast<size_t>(length), present);
    node->sms_text.assign(taken + 1, '\0');
    std::memcpy(node->sms_text.data(), body, taken);
    node->sms_len = static_cast<int32_t>(taken);
    node->priority = 2;
    TLOG(3, "Command message parsed, msg_id: %d, number: [%s], enc: %d, sms_len: %d, sms_text: [%s]", node->msg_id,
         node->send_number, node->enctype, node->sms_len, node->sms_text.data());
    return 1;
}

int sendqueue_node_fill_from_file(const char* text, sendqueue_node* node)
{
    return fill_from_job_file(starts_with(text, "api ") ? text + 4 : text, node);
}

int sendqueue_node_fill_from_broadcast_file(const char* name, sendqueue_node* node)
{
    return fill_from_job_file(name, node);
}

int sendqueue_node_calc_spans(sendqueue_node* node, const part_settings& st)
{
    if (node->enctype == 0) {
        std::vector<char> codes(static_cast<size_t>(node->sms_len) * 2 + 1, '\0');
        // A PDU carries the codes of the GSM alphabet whatever the setting; text mode types the codes of
        // the setting, in the character set the modem is put in for them (set_sms_encoding).
        auto convert = st.pdu_mode_status_config == 1 ? convert_ISO_to_GSM : convert_ISO_to_7bit;
        int count = convert(reinterpret_cast<const unsigned char*>(node->sms_text.data()), node->sms_len,
                            reinterpret_cast<unsigned char*>(codes.data()), static_cast<int>(codes.size()));
        if (count <= 0) {
            TLOG(2, "Error converting ISO to 7 bit.");
            return -1;
        }
        node->sms_len = count;
        node->sms_text = std::move(codes);
    } else {
        node->sms_len = static_cast<int32_t>(std::strlen(node->sms_text.data()));
    }
    node->total_spans = 1;
    node->span = 1;
    node->span_pos = 0;
    node->last_span_len = 0;

    bool udh = st.pdu_mode_status_config == 1 && st.pdu_combine_send == 1;
    node->max_span_len = node->enctype == 0 ? 160 : node->enctype == 1 ? 140 : 280;
    // One-digit part numbers: the parts are counted with this room, grown for longer markers below.
    int reserve = udh ? part_header_room(node->enctype) : part_marker_room(node->enctype, 1, 2);
    node->pdu_combine_send = st.pdu_combine_send;
    node->total_spans = count_sliced_spans(node, reserve, !udh);
    node->pdu_mode_status = st.pdu_mode_status_config;
    TLOG(4, "pdu_mode_status_config: %d, p_entry->pdu_mode_status: %d", st.pdu_mode_status_config,
         node->pdu_mode_status);
    if (st.pdu_mode_status_config == 1 && node->total_spans > 1) {
        sendqueue_state& q = sendqueue();
        if (++q.span_pdu_ref_counter > 255) q.span_pdu_ref_counter = 0;
        node->span_pdu_ref = q.span_pdu_ref_counter;
    }
    TLOG(4, "Spans calculated for new message: sms_len: %d, span_len: %d, total_spans: %d", node->sms_len,
         node->max_span_len, node->total_spans);
    return 1;
}

int sendqueue_node_calc_spans(sendqueue_node* node)
{
    const mlink_state& m = mlink();
    return sendqueue_node_calc_spans(node, {m.pdu_mode_status_config, m.pdu_combine_send});
}

int sendqueue_node_get_next_number(sendqueue_node* node)
{
    std::memset(node->send_number, 0, sizeof node->send_number);
    if (node->filepos <= 0) {
        TLOG(2, "Error, file position for send number not found!");
        return -1;
    }
    int32_t next = 0;
    int bytes = 0;
    switch (job_file_read_number(node->filename, node->filepos, node->send_number, next, bytes)) {
    case job_file_ok:
        break;
    case job_file_cannot_open:
        TLOG(2, "Error, unable to open file for send number! Filename: [%s]", node->filename);
        return -1;
    default:
        TLOG(3, "Error! No send number found!");
        return -1;
    }
    TLOG(5, "Read next phone number. Filename: [%s], Bytes read: %d, File Position: %d", node->filename, bytes,
         node->filepos);
    if (next <= 0) {
        TLOG(2, "Error, unable to get send number file position!");
        return -1;
    }
    node->filepos = next;
    TLOG(4, "Loaded next send number: [%s]", node->send_number);
    return 1;
}

int sendqueue_queue_add_node(std::unique_ptr<sendqueue_node> node)
{
    if (!node) {
        TLOG(2, "Error adding node to send queue, node is NULL.");
        return -1;
    }
    if (node->sms_text.empty()) {
        TLOG(2, "Error adding node to send queue, sms_text is NULL.");
        sendqueue_node_free(std::move(node));
        return -1;
    }
    TLOG(3, "Adding SMS to queue: msg_id: %d, no_of_recp: %d, text: [%s]", node->msg_id, node->no_of_recp,
         node->sms_text.data());
    sendqueue_node_display(node.get());

    sendqueue_state& q = sendqueue();
    sendqueue_node* added = node.get();
    if (!q.sendqueue_front) {
        TLOG(4, "Only job in queue");
        q.sendqueue_front = std::move(node);
        q.sendqueue_rear = added;
        return 1;
    }
    if (q.sendqueue_front->priority < node->priority) {
        TLOG(4, "New job is the highest priority");
        node->next = std::move(q.sendqueue_front);
        q.sendqueue_front = std::move(node);
        return 1;
    }
    for (sendqueue_node* prev = q.sendqueue_front.get(); prev->next; prev = prev->next.get()) {
        if (prev->next->priority < node->priority) {
            TLOG(4, "Inserting job in queue");
            node->next = std::move(prev->next);
            prev->next = std::move(node);
            return 1;
        }
    }
    TLOG(4, "Adding new job to rear.");
    q.sendqueue_rear->next = std::move(node);
    q.sendqueue_rear = added;
    return 1;
}

void sendqueue_queue_remove_front()
{
    sendqueue_state& q = sendqueue();
    if (!q.sendqueue_front) return;
    std::unique_ptr<sendqueue_node> old = std::move(q.sendqueue_front);
    q.sendqueue_front = std::move(old->next);
    if (!q.sendqueue_front) q.sendqueue_rear = nullptr;
    sendqueue_node_free(std::move(old));
}

void sendqueue_node_free(std::unique_ptr<sendqueue_node> node)
{
    if (!node || !node->filename[0]) return;
    // The line goes first: a crash in between leaves a record of a job no longer listed, which is
    // never applied, rather than a listed job without its progress, which would be sent again.
    sendqueue_jobs_remove_file(node->filename);
    std::optional<job_progress> progress = job_progress_read(job_progress_file);
    if (progress && progress->name == node->filename) unlink(instance_path(job_progress_file).c_str());
}

void sendqueue_jobs_record_progress(const sendqueue_node* node, int recipients_finished)
{
    if (!node->filename[0]) return;
    if (!job_progress_write(job_progress_file, {node->filename, recipients_finished, node->api_job_stat}))
        TLOG(2, "Error recording the progress of job [%s]", node->filename);
}

bool sendqueue_holds_work_besides(const sendqueue_node* node)
{
    for (const sendqueue_node* n = sendqueue().sendqueue_front.get(); n; n = n->next.get())
        if (n != node) return true;
    return false;
}

void sendqueue_job_ended(const sendqueue_node& node, job_status api_status)
{
    // msghub hands over a job for every "P_JB". Asking while other work is queued puts a second job in
    // the command socket, where it waits unread behind the sends and is lost with the socket if this
    // daemon is killed; the last queued job's end asks instead.
    if (sendqueue_holds_work_besides(&node))
        TLOG(4, "More jobs are queued: the next job is asked for when they are done.");
    else
        request_pending_job();
    if (node.msg_id <= 0) return;
    char report[64];
    std::snprintf(report, sizeof report, "SMSGapi %u %d", static_cast<unsigned>(node.msg_id), api_status);
    TLOG(4, "Send message to Msghub: [%s]", report);
    msghub_send_message(report);
}

void sendqueue_jobs_add_file(const sendqueue_node* node)
{
    FILE* f = std::fopen(instance_path(unfinished_jobs_path).c_str(), "a");
    if (!f) {
        TLOG(2, "Error adding file to jobs file:[%s]\n", node->filename);
        return;
    }
    std::fprintf(f, "%s\n", node->filename);
    std::fclose(f);
}

void sendqueue_jobs_remove_file(const char* name)
{
    std::string path = instance_path(unfinished_jobs_path);
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return;
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!out) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        std::fclose(in);
        return;
    }
    // Whole lines, matched exactly: one job's name can be the beginning of another's.
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, in)) > 0) {
        std::string_view text(line, static_cast<size_t>(length));
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text != name) std::fwrite(line, 1, static_cast<size_t>(length), out);
    }
    std::free(line);
    std::fclose(in);
    std::fclose(out);
    // rename replaces the old file in one step, so a crash never leaves the list missing.
    if (std::rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

void sendqueue_jobs_process_cmd(const char* text)
{
    if (!text) return;
    TLOG(3, "Process jobs command from Msghub: [%s]", text);
    auto node = std::make_unique<sendqueue_node>();
    sendqueue_node_clear(node.get());

    if (starts_with(text, "message ")) {
        // Refused like a job file that cannot be loaded: msghub learns the modem is free and, when
        // the id was good, that the job failed.
        if (sendqueue_node_fill_from_message(text, node.get()) != 1) {
            sendqueue_job_ended(*node, job_error);
            return;
        }
        queue_with_spans(std::move(node));
        return;
    }
    int filled;
    if (starts_with(text, "api ") || starts_with(text, "/tmp/")) {
        node->api_job_stat = job_pending;
        filled = sendqueue_node_fill_from_file(text, node.get());
    } else if (starts_with(text, broadcast_prefix) && std::strlen(text) > broadcast_name_offset &&
               text[broadcast_prefix.size()] == ' ' && text[broadcast_prefix.size() + 1] >= '0' &&
               text[broadcast_prefix.size() + 1] <= '9' && text[broadcast_prefix.size() + 2] == ' ') {
        node->api_job_stat = job_pending;
        filled = sendqueue_node_fill_from_broadcast_file(text + broadcast_name_offset, node.get());
    } else {
        TLOG(3, "Unknown job command ignored: [%s]", text);
        return;
    }
    if (filled != 1) {
        refuse_job_file(std::move(node));
        return;
    }
    sendqueue_jobs_add_file(node.get());
    queue_with_spans(std::move(node));
}

namespace {

bool already_queued(const char* name)
{
    for (const sendqueue_node* n = sendqueue().sendqueue_front.get(); n; n = n->next.get())
        if (std::strcmp(n->filename, name) == 0) return true;
    return false;
}

} // namespace

void sendqueue_jobs_add_all_unfinished_jobs_file()
{
    TLOG(3, "MLINK starting up. Process any unfinished jobs in UNFINISHED_JOBS_FILE.");
    FILE* f = std::fopen(instance_path(unfinished_jobs_path).c_str(), "r");
    if (!f) {
        TLOG(3, "Unable to open UNFINISHED_JOBS_FILE.");
        return;
    }
    char line[100];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = '\0';
        if (!line[0]) {
            TLOG(3, "No jobs in UNFINISHED_JOBS_FILE.");
            break;
        }
        if (already_queued(line)) {
            // Listed twice (msghub listed a job the previous daemon read just before it ended).
            TLOG(3, "Job [%s] is listed twice; queued once.", line);
            continue;
        }
        auto node = std::make_unique<sendqueue_node>();
        sendqueue_node_clear(node.get());
        node->api_job_stat = job_pending;
        if (fill_from_job_file(line, node.get()) != 1) {
            refuse_job_file(std::move(node));
            continue;
        }
        if (resume_from_progress(node)) queue_with_spans(std::move(node));
    }
    std::fclose(f);
}

void sendqueue_node_display(const sendqueue_node* n)
{
    if (!n) return;
    TLOG(5, "===============DISPLAY SEND QUEUE NODE=============");
    TLOG(5, "- p_sendquenode->filename: [%s]", n->filename);
    TLOG(5, "- p_sendquenode->f_offset: %d", n->f_offset);
    TLOG(5, "- p_sendquenode->curr_loc: %u", static_cast<unsigned>(n->curr_loc));
    TLOG(5, "- p_sendquenode->next: %p", static_cast<const void*>(n->next.get()));
    TLOG(5, "- p_sendquenode->priority: %d", n->priority);
    TLOG(5, "- p_sendquenode->enctype: %d", n->enctype);
    TLOG(5, "- p_sendquenode->api_job_stat: %d", n->api_job_stat);
    TLOG(5, "- p_sendquenode->msg_id: %d", n->msg_id);
    TLOG(5, "- p_sendquenode->no_of_recp: %d", n->no_of_recp);
    TLOG(5, "- p_sendquenode->total_spans: %d", n->total_spans);
    TLOG(5, "- p_sendquenode->max_span_len: %d", n->max_span_len);
    TLOG(5, "- p_sendquenode->span_pdu_ref: %d", n->span_pdu_ref);
    TLOG(5, "- p_sendquenode->span: %d", n->span);
    TLOG(5, "- p_sendquenode->span_pos: %d", n->span_pos);
    TLOG(5, "- p_sendquenode->last_span_len: %d", n->last_span_len);
    TLOG(5, "- p_sendquenode->pdu_mode_status: %d", n->pdu_mode_status);
    TLOG(5, "- p_sendquenode->pdu_combine_send: %d", n->pdu_combine_send);
    TLOG(5, "- p_sendquenode->filepos: %d", n->filepos);
    TLOG(5, "- p_sendquenode->try: %d", n->try_count);
    TLOG(5, "- p_sendquenode->send_number: [%s]", n->send_number);
    TLOG(5, "- p_sendquenode->sms_len: %d", n->sms_len);
    TLOG(5, "- p_sendquenode->sms_text: [%s]", n->sms_text.empty() ? "" : n->sms_text.data());
}
