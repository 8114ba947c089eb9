// Owns sending the front job and its outcome (see send_scheduler.h).
#include "mlink/send_scheduler.h"

#include "common/clock.h"
#include "common/log.h"
#include "mlink/modem_setup.h"
#include "mlink/modem_status.h"
#include "mlink/report_link.h"
#include "mlink/send_pdu.h"
#include "mlink/send_queue.h"
#include "mlink/send_text.h"
#include "mlink/state.h"

#include <string>

namespace {

constexpr long allow_send_period = 360;

void restart_recipient(sendqueue_node* node)
{
    node->span = 1;
    node->span_pos = 0;
    node->last_span_len = 0;
    node->try_count = 0;
}

// After a failed part the modem is reset, as it may be stuck. A part refused before anything was
// written to the modem, or one the modem answered with an error that says the message can never go,
// says nothing bad about the modem, and a reset would only keep it from working for a good half minute.
void reset_after_failed_part(int fd, int result, const std::string& number)
{
    if (result == part_refused) {
        TLOG(2, "Message refused before it reached the modem; no modem reset. Number: [%s]", number.c_str());
        return;
    }
    if (result == part_undeliverable) {
        TLOG(2, "Message refused for good by the modem; no modem reset. Number: [%s]", number.c_str());
        return;
    }
    TLOG(2, "Message failed max retries, reseting modem");
    resetmodem(fd);
}

// The job ends on a failure: Done with Error whatever came before.
int end_job_on_failure(int fd, sendqueue_node* node, bool log_file_error, int result, const std::string& number)
{
    TLOG(5, "Job done. Set job status to Done with Error. Msg ID: %d, prev status: %d", node->msg_id,
         node->api_job_stat);
    node->api_job_stat = job_done_with_error;
    if (log_file_error)
        TLOG(2,
             "Unable to access file for send numbers, removing job and marking remaining sends of job as errors! "
             "Filename: [%s]",
             node->filename);
    sendqueue_front_done(-3);
    reset_after_failed_part(fd, result, number);
    return -1;
}

int send_current_part(int fd, sendqueue_node* node)
{
    mlink_state& st = mlink();
    int result;
    if (node->pdu_mode_status == 1) {
        if (st.cmgf_mode != 1) set_message_format(fd, 1);
        TLOG(4, "Send front to pdu_sendsms");
        result = PDU_sendsms(fd, node);
    } else {
        if (st.cmgf_mode != 0) set_message_format(fd, 0);
        TLOG(4, "Send front to textmode_sendsms");
        result = textmode_sendsms(fd, node);
    }
    if (st.cmgf_mode != st.pdu_mode_status_config) set_message_format(fd, st.pdu_mode_status_config);
    return result;
}

// One more recipient of the front job has finished; true when it was the last. The count goes to the
// progress record, so a restarted daemon goes on behind it.
bool recipient_finished(sendqueue_node* node)
{
    sendqueue_state& q = sendqueue();
    ++q.recipients_done;
    int finished = node->recipients_before + q.recipients_done;
    sendqueue_jobs_record_progress(node, finished);
    return finished >= node->no_of_recp;
}

} // namespace

job_status job_stat_after_success(int stat)
{
    if (stat == job_pending) return job_done;
    if (stat == job_error) return job_done_with_error;
    return static_cast<job_status>(stat);
}

job_status job_stat_after_failure(int stat)
{
    if (stat == job_pending) return job_error;
    if (stat == job_done) return job_done_with_error;
    return static_cast<job_status>(stat);
}

void sendqueue_message_failed(int, sendqueue_node* node)
{
    job_status next = job_stat_after_failure(node->api_job_stat);
    if (node->api_job_stat == job_pending)
        TLOG(5, "Set job status to Error. Msg ID: %d, prev status: %d", node->msg_id, node->api_job_stat);
    else if (node->api_job_stat == job_done)
        TLOG(5, "Set job status to Done with Error. Msg ID: %d, prev status: %d", node->msg_id, node->api_job_stat);
    node->api_job_stat = next;
    if (!node->failure_logged)
        transaction_log(node->send_number, "FAILED TO", "faillog", node->sms_text.empty() ? "" : node->sms_text.data());
    node->failure_logged = false;
}

void sendqueue_front_done(int status)
{
    sendqueue_state& q = sendqueue();
    TLOG(2, "Front node of queue done. Status: %d", status);
    TLOG(4, "Send PJB to Msghub.");
    sendqueue_node* front = q.sendqueue_front.get();
    if (front)
        sendqueue_job_ended(*front, front->api_job_stat);
    else
        request_pending_job();
    sendqueue_queue_remove_front();
    q.recipients_done = 0;
}

namespace {

// While the SIM is away nothing is sent; once it has been away longer than allowed, the front job's
// current recipient fails, the job ends and the modem is reset.
void fail_front_after_sim_absence(int fd, sendqueue_node* node)
{
    if (clock_seconds() - mlink().sim_disabled_since <= allow_send_period) return;
    TLOG(2, "Allow Send period timed out. Fail message.");
    sendqueue_message_failed(fd, node);
    sendqueue_front_done(-3);
    TLOG(2, "Message failed max retries, reseting modem");
    resetmodem(fd);
}

// The next part starts where the one sent ended; false when that was the last part.
bool advance_to_next_part(sendqueue_node* node)
{
    ++node->span;
    if (node->span > node->total_spans) return false;
    node->try_count = 0;
    node->span_pos += node->last_span_len;
    node->last_span_len = 0;
    return true;
}

// After the last part of a recipient was sent: 1 the job is done, -1 its numbers cannot be read (the
// job ends with an error), 0 the next recipient is ready.
int recipient_sent(int fd, sendqueue_node* node)
{
    if (node->api_job_stat == job_pending)
        TLOG(5, "Set job status to Done. Msg ID: %d, prev status: %d", node->msg_id, node->api_job_stat);
    else if (node->api_job_stat == job_error)
        TLOG(5, "Set job status to Done with Error. Msg ID: %d, prev status: %d", node->msg_id, node->api_job_stat);
    node->api_job_stat = job_stat_after_success(node->api_job_stat);
    count_sent_message();
    if (recipient_finished(node)) {
        TLOG(2, "Call sendqueue_front_done");
        sendqueue_front_done(0);
        return 1;
    }
    if (sendqueue_node_get_next_number(node) != 1) {
        TLOG(2,
             "Unable to access file for send numbers, removing job and marking remaining sends of job as errors! "
             "Filename: [%s]",
             node->filename);
        sendqueue_message_failed(fd, node);
        sendqueue_front_done(-3);
        return -1;
    }
    restart_recipient(node);
    return 0;
}

} // namespace

int sendqueue_send_next(int fd)
{
    sendqueue_node* node = sendqueue().sendqueue_front.get();
    if (!node) return -1;
    sendqueue_node_display(node);
    if (!mlink().sim_enabled) {
        fail_front_after_sim_absence(fd, node);
        return -1;
    }
    for (;;) {
        TLOG(3, "Start of send loop");
        ++node->try_count;
        int result = send_current_part(fd, node);
        if (result < 0) {
            std::string number = node->send_number;
            sendqueue_message_failed(fd, node);
            if (recipient_finished(node)) return end_job_on_failure(fd, node, false, result, number);
            if (sendqueue_node_get_next_number(node) != 1) return end_job_on_failure(fd, node, true, result, number);
            reset_after_failed_part(fd, result, number);
            restart_recipient(node);
            continue;
        }
        if (advance_to_next_part(node)) continue;
        if (int ended = recipient_sent(fd, node); ended != 0) return ended;
    }
}
