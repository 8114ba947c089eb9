// Owns the front end's trigger commands: the store paths and totals, adding, editing and deleting
// broadcast triggers, preconfigured messages and authorised senders, the edit of action triggers,
// with the texts converted to hexadecimal code units where the encoding asks for it.
// May call: msghub/face (frontend_parser, frontend_encoding), msghub/stores.
#pragma once

#include "msghub/face/frontend_parser.h"

#include <string>
#include <string_view>

// get-sms "trigger" with the kind as a field: the path of that store.
std::string get_trigger(frontend_state& state, std::string_view rest);
// add-sms, del-sms and edit-sms "trigger" with the kind as a word.
std::string add_trigger(frontend_state& state, std::string_view rest);
std::string del_trigger(frontend_state& state, std::string_view rest);
std::string edit_trigger(frontend_state& state, std::string_view rest);

// The total of "get-sms total-entries trigger" for the kind.
std::string trigger_total(const std::string& kind);

// name "]|[" number "]|[", as the broadcast triggers list their senders.
std::string sender_pair(const contact_pair& pair);
// The contact is no authorised sender any more: out of the list and out of every trigger.
void forget_sender(const contact_pair& pair);
