// Owns the trigger commands of the front-end protocol and the reading of the four stores their queries
// name (broadcast triggers, action triggers, preconfigured messages, authorised senders): the store
// records decoded into UTF-8, texts encoded as msghub's trigger commands take them, and the commands.
// May call: common/wire (meeting points), tools/frontend_client (frontend_query, response_file,
// sms_encoding, utf8_text).
#pragma once

#include "tools/frontend_client/frontend_exchange.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct trigger_store_kind {
    const char* word; // the operator's name: "broadcast", "action", "preconf", "senders"
    const char* kind; // msghub's: "sms", "ctrl_data", "preconf_sms", "auth-list"
    const char* path; // the store file the query names
};
const std::vector<trigger_store_kind>& trigger_store_kinds();
const trigger_store_kind* find_trigger_store_kind(std::string_view word);

struct store_listing {
    exchange_result exchange;
    bool read = false;                             // the reply named the store and `records` hold it
    bool unreadable = false;                       // it named the store, which could not be read
    std::vector<std::vector<std::string>> records; // the fields of each record, as stored
};
// Asks for the store and reads it; only the store this query names is read.
store_listing read_trigger_store(const frontend_asker& ask, const trigger_store_kind& kind);

// Store records decoded; every text is UTF-8. Senders of a broadcast trigger come as name, number, ...
struct broadcast_record {
    std::string keyword, priority, text, auth;
    std::vector<std::string> groups, senders;
};
struct action_record {
    std::string keyword, action, auth;
};
struct preconf_record {
    std::string text;
    std::vector<std::string> groups;
};
struct sender_record {
    std::string name, number;
};
broadcast_record decode_broadcast_record(const std::vector<std::string>& fields);
action_record decode_action_record(const std::vector<std::string>& fields);
preconf_record decode_preconf_record(const std::vector<std::string>& fields);
sender_record decode_sender_record(const std::vector<std::string>& fields);

// A keyword and a text as the trigger commands carry them: Latin-1 with encoding 0 when the 7-bit set
// holds both, else ";"-separated hex code units that msghub converts (encoding 2).
struct trigger_text {
    int enctype = 0;
    std::string keyword, text;
};
// None when either is not UTF-8, is empty, or would hold "^|^".
std::optional<trigger_text> encode_trigger(const std::string& keyword_utf8, const std::string& text_utf8);

// The actions an action trigger can carry.
bool is_trigger_action(std::string_view action);

// A list field of Latin-1 group names ("[null]" for none); each name has passed field_problem and holds
// no "]|[".
std::string trigger_group_list(const std::vector<std::string>& groups);

// The commands. `senders` are Latin-1 name and number pairs; `priority` "1" to "3".
std::string broadcast_trigger_command(const trigger_text& t, const std::string& priority, const std::string& group_list,
                                      const std::vector<std::pair<std::string, std::string>>& senders);
std::string preconf_command(const trigger_text& t, const std::string& group_list);
std::string action_trigger_command(const trigger_text& t, const std::string& action, bool auth);
// Deletes the record at a position (1 and up) of the "sms" or "preconf_sms" store.
std::string delete_stored_command(const char* kind, long position);
std::string sender_command(bool add, const std::string& name, const std::string& number);

// Whether the authorised-sender store holds the pair (msghub's reply to adding one says nothing).
bool sender_stored(const std::string& name, const std::string& number);
