// Owns the action handlers a trigger runs on the address book, the groups and the stores, and the
// clock setting of the modem daemon's loop-back message. Each takes processing().object and
// releases it; none reports a result to the sender of the message.
// May call: msghub/logic/action_object, msghub/book (contact_index, groups), msghub/stores
// (auth_senders, broadcast_triggers, preconf_messages, group_follow, store_frame), msghub/jobs/job_status,
// common/instance, common/log, fork/exec.
#pragma once

#include "msghub/logic/action_object.h"

#include <optional>
#include <string>

void del_entry(processor_env& env);
void del_number(processor_env& env);
void del_name(processor_env& env);
void del_grp(processor_env& env);
void add_entry(processor_env& env);
void add_grp(processor_env& env);
void add_preconf_sms(processor_env& env);
void set_clock_from_network(processor_env& env);
void do_nothing(processor_env& env);

// After a contact was deleted: out of the authorised senders and every broadcast trigger's pairs.
void forget_sender(const std::string& name, const std::string& number);

// The argument of the date program (MMDDhhmmYYYY.ss) from "yy/mm/dd" and "hh:mm:ss" (seconds may be
// followed by a zone after '+' or '-'); none unless all six parts are decimal digits.
std::optional<std::string> network_date_argument(const std::string& date, const std::string& time);
