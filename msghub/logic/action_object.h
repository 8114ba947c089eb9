// Owns the decoding of one received message or API trigger request into its action and the object
// the action needs (getactionobject), with the process-wide state of message processing.
// May call: msghub/logic/trigger_match, msghub/logic/message_text, msghub/jobs/job_store,
// msghub/jobs/job_status, msghub/stores/store_frame, msghub/book/address_book, common/conf, common/log,
// common/text.
#pragma once

#include "msghub/book/address_book.h"
#include "msghub/jobs/job_store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// The action buffer: 400 bytes. From the modem daemon (origin 1): byte 0 the modem digit, byte 1 the
// encoding digit, the sender from byte 2, the text from byte 52. From an API trigger request
// (origin 0): byte 0 the encoding digit, the category ('2' or '3') from byte 1, the text from byte 51.
enum message_origin : int { origin_api = 0, origin_mlink = 1 };
inline constexpr size_t processor_buffer_size = 400;
inline constexpr size_t sender_room = 50;
inline constexpr size_t text_room = 281;
inline constexpr size_t name_room = 50;     // names and numbers of the objects
inline constexpr size_t preconf_room = 280; // text of a preconfigured message

// Actions 1, 3, 9, 10: a contact. Action 3 always has both; 9 the number, 10 the name.
struct contact_object {
    std::string name;
    std::string number;
};
// Action 4: the group, and the contact to put into it when given (empty: not given).
struct group_object {
    std::string group;
    std::string name;
    std::string number;
};
// Action 2: the group to delete.
struct group_name_object {
    std::string group;
};
// Action 5: "enc=" and the encoding, and the text to store.
struct preconf_object {
    std::string encoding_field;
    std::string text;
};
// Action 8: the message id of the modem daemon's report (its status is api_outcome_status).
struct outcome_object {
    std::string msg_id;
};
using action_object = std::variant<std::monostate, broadcast_job, contact_object, group_object, group_name_object,
                                   preconf_object, outcome_object>;

// What processing keeps from one message to the next; one message at a time, in the main loop.
struct message_processing {
    int modem_index = 0; // of the last message; an API broadcast sets it from its request
    int encoding = 0;
    int delete_by_name_only = 0;
    int api_outcome_status = -1;
    long sender_value = 0;      // the sender's leading digits, or the API category
    action_object object;       // handed to the handler, which takes it
    broadcast_result broadcast; // what the last broadcast trigger built
};
message_processing& processing();

// What the processor works on, lent by the server for one message.
struct processor_env {
    address_book& book;
    jobs_state& jobs;
    job_peers peers;
    bool mlink_job_active = false;
    int& clock_set;
    std::string network_date; // "yy/mm/dd" of the latest received record
    std::string network_time; // "hh:mm:ss"
    uint32_t api_msg_id = 0;  // the API request's message id (origin 0)
};

// Decodes the buffer (or the "api <id> <status>" report text): sets `action` and processing().object.
// -1, or for an outcome report its status.
int getactionobject(std::string_view buffer, int& action, int origin, processor_env& env);

// Whether the sender, reduced to its digits, is the device's own SIM number ("sim_number" of
// /var/config/mdm0_initstrings reduced the same way): only the modem daemon's own loop-back message
// may set the clock.
bool sender_is_own_sim(std::string_view sender);
