// Owns the send queue: queue nodes, job files, the unfinished-jobs file, spans, priority insertion.
// May call: mlink/state, mlink/charset, mlink/sms_pdu, mlink/job_file, mlink/report_link, common/instance,
// common/job_handout (the unfinished-jobs path it shares with msghub), common/log, common/text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The outcome of a job so far, with the values of its "SMSGapi <id> <status>" report and of the
// progress record.
enum job_status : int32_t {
    job_pending = -1,        // no recipient finished yet
    job_done = 0,            // every recipient so far was sent
    job_done_with_error = 1, // some were sent, some failed
    job_error = 4,           // every recipient so far failed (or the job was refused)
};

// One queued send job: one text for one or more destination numbers.
struct sendqueue_node {
    char filename[50] = {}; // job file path; empty for a "message " job
    int32_t f_offset = 0;   // kept at 0; shown in the dump only
    uint16_t curr_loc = 0;  // kept at 0; shown in the dump only
    std::unique_ptr<sendqueue_node> next;
    int32_t priority = 2; // 1..3, higher is more urgent
    int32_t enctype = 0;  // 0 7-bit, 1 8-bit, 2 UCS2 as hex text; others are never sent
    job_status api_job_stat = job_pending;
    int32_t msg_id = 0; // > 0: an API job, reported with "SMSGapi"
    int32_t no_of_recp = 1;
    int32_t total_spans = 1;
    int32_t max_span_len = 0;      // capacity of one part before marker or header room
    int32_t span_pdu_ref = 0;      // concatenation reference shared by the parts (PDU mode)
    int32_t span = 1;              // part to be sent next, from 1
    int32_t span_pos = 0;          // offset in sms_text where the next part starts
    int32_t last_span_len = 0;     // text units taken into the part built last
    int32_t pdu_mode_status = 0;   // 1: sent in PDU mode
    int32_t pdu_combine_send = 0;  // 1: concatenated PDUs with a user-data header
    int32_t filepos = 0;           // job-file offset of the next destination number; 0 none
    int32_t recipients_before = 0; // recipients a daemon killed mid-job had finished (progress record)
    int32_t try_count = 0;         // attempts at the current part ("try" is a keyword)
    char send_number[51] = {};     // recipient being served
    // A part sender wrote the "FAILED TO" line of the recipient's failure (with its reason or the part),
    // so recording the failure writes no second one.
    bool failure_logged = false;
    int32_t sms_len = 0;
    std::vector<char> sms_text; // sms_len + 1 bytes, NUL-terminated; empty means no text
};

// The queue's own state: front (being or to be sent), rear, progress of the front job, and the last
// concatenation reference handed out (starts at 4, so the first multi-part message gets 5).
struct sendqueue_state {
    std::unique_ptr<sendqueue_node> sendqueue_front;
    sendqueue_node* sendqueue_rear = nullptr;
    int recipients_done = 0;
    int span_pdu_ref_counter = 4;
};
sendqueue_state& sendqueue();

// Entry for every job command ("message ...", "api /tmp/...", "/tmp/...", the broadcast form). A job
// that cannot be sent (a bad id, an encoding outside 0-2, a lone number without a digit, a job file
// that cannot be read) is refused here, before the modem is asked: "P_JB", and "SMSGapi <id> 4" when
// its id is good.
void sendqueue_jobs_process_cmd(const char* text);
// Re-queues the jobs of the unfinished-jobs file; once at start-up.
void sendqueue_jobs_add_all_unfinished_jobs_file();

void sendqueue_node_clear(sendqueue_node* node);
// 1 success, -1 failure (the node may be partly filled).
int sendqueue_node_fill_from_message(const char* text, sendqueue_node* node);
int sendqueue_node_fill_from_file(const char* text, sendqueue_node* node);
// The broadcast form's job file: message id, modem and priority all come from the name.
int sendqueue_node_fill_from_broadcast_file(const char* name, sendqueue_node* node);
// The settings part counting depends on: whether parts go as PDUs and whether PDU parts carry a
// concatenation header (then the header, not a marker, takes room from each part).
struct part_settings {
    int pdu_mode_status_config = 0; // 1: PDU mode
    int pdu_combine_send = 0;       // 1: concatenated PDUs with a user-data header
};
// Converts a 7-bit text to its codes, counts the parts and stamps the settings on the node; 1, or -1
// when the text cannot be converted. The one-argument form takes the daemon's current settings.
int sendqueue_node_calc_spans(sendqueue_node* node, const part_settings& settings);
int sendqueue_node_calc_spans(sendqueue_node* node);
int sendqueue_node_get_next_number(sendqueue_node* node);
// Takes ownership of the node in every case; 1 queued, -1 refused (and freed).
int sendqueue_queue_add_node(std::unique_ptr<sendqueue_node> node);
void sendqueue_queue_remove_front();
// Frees the node and removes its line from the unfinished-jobs file; the job file itself stays.
void sendqueue_node_free(std::unique_ptr<sendqueue_node> node);
void sendqueue_jobs_add_file(const sendqueue_node* node);
// Removes the lines that are exactly the name.
void sendqueue_jobs_remove_file(const char* name);
// After a recipient of a job-file job finished: records how many have, with the outcome so far.
void sendqueue_jobs_record_progress(const sendqueue_node* node, int recipients_finished);
// True when the queue holds a node other than `node` (which may be queued or not).
bool sendqueue_holds_work_besides(const sendqueue_node* node);
// The message server learns that the job ended: "SMSGapi <id> <status>" for an API job, and "P_JB"
// when no other job is queued (the end of the last one asks).
void sendqueue_job_ended(const sendqueue_node& node, job_status api_status);
void sendqueue_node_display(const sendqueue_node* node);

// The part marker "(2of3)" of a part in text units: for UCS2 every character becomes four hex
// digits. Returns the marker text (empty when the message has one part).
std::string part_marker(int enctype, int span, int total_spans);
// Text units of the node's next part (from span_pos) when it may take `room` units: at most what is
// left, and never the first half of a 7-bit escape pair (the part then takes one unit less).
int sendqueue_node_slice(const sendqueue_node* node, int room);
// Room the marker of that part takes, in text units.
int part_marker_room(int enctype, int span, int total_spans);
// Room the concatenation header takes from a part, in the text units of the encoding.
int part_header_room(int enctype);
// The text units of the node's next part, as both senders send it: the marker first when the message
// has several parts and no header numbers them, then the text from span_pos that the rest of the room
// takes (sendqueue_node_slice). Records the text taken in last_span_len; span_pos is the caller's to move.
std::string sendqueue_node_next_part(sendqueue_node* node, bool with_header);
