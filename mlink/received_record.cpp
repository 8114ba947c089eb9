// Owns the received-message record and its delivery (see received_record.h).
#include "mlink/received_record.h"

#include "common/log.h"
#include "mlink/modem_status.h"
#include "mlink/report_link.h"
#include "mlink/state.h"

// Turns a decoded message into a delimited record and delivers it. forward_received_message builds
// the record here, with number and text cut to their limits, and then logs it and hands it over.
std::string build_received_record(int modem_index, const received_message& message)
{
    const char* sep = "^|^";
    std::string record = "SMSG" + std::to_string(modem_index) + sep;
    record += message.number.substr(0, received_number_max) + sep;
    record += message.date + sep + message.time + sep;
    record += message.text.substr(0, received_text_max) + sep;
    record += std::to_string(message.encoding) + sep;
    return record;
}

int forward_received_message(const received_message& message, int log_level, const char* label)
{
    std::string record = build_received_record(mlink().modem_index, message);
    TLOGP(log_level, "%s:[%s]\n", label, record.c_str());
    transaction_log(message.number.c_str(), "RECV FROM", "recvlog", message.text.c_str());
    // The call gives 0 for sent and 1 for spooled, so testing for nonzero would treat a spooled
    // record as lost.
    if (msghub_send_or_spool(record) < 0) return -1;
    count_received_message();
    return 0;
}
