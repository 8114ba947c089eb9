// Owns the list of smsctl's commands: every command's words, operands, options and handler.
// May call: tools/smsctl/command_line and the handlers of the *_commands files.
#pragma once

#include "tools/smsctl/command_line.h"

#include <vector>

// Declares the table that ties each command's words, operand limits and options to a handler, and
// the handlers it can point to. All of them have the command_handler signature: they take the
// parsed arguments and the session and return the exit status. The table's operand limits are part
// of the contract, because handlers index their operands without counting them.
const std::vector<command_syntax>& command_table();

// Handlers, by file: send_commands, book_commands, transfer_commands, admin_commands, trigger_commands,
// gateway_commands.
int run_send(const parsed_args& a, session& s);
int run_status(const parsed_args& a, session& s);
int run_contacts_list(const parsed_args& a, session& s);
int run_contacts_find(const parsed_args& a, session& s);
int run_contacts_add(const parsed_args& a, session& s);
// Reads operands 0 and 1 directly, so its table entry must require at least two.
int run_contacts_edit(const parsed_args& a, session& s);
int run_contacts_delete(const parsed_args& a, session& s);
int run_groups_list(const parsed_args& a, session& s);
int run_groups_members(const parsed_args& a, session& s);
int run_groups_add(const parsed_args& a, session& s);
// Join and leave run the same code with one flag changed, so their operand limits must agree.
int run_groups_join(const parsed_args& a, session& s);
int run_groups_leave(const parsed_args& a, session& s);
int run_groups_rename(const parsed_args& a, session& s);
int run_groups_delete(const parsed_args& a, session& s);
int run_import(const parsed_args& a, session& s);
int run_export(const parsed_args& a, session& s);
int run_save(const parsed_args& a, session& s);
int run_sort(const parsed_args& a, session& s);
int run_reset_modem(const parsed_args& a, session& s);
int run_raw(const parsed_args& a, session& s);
int run_queue(const parsed_args& a, session& s);
// Reads operand 0 unchecked and needs an entry that requires it.
int run_queue_cancel(const parsed_args& a, session& s);
int run_modem(const parsed_args& a, session& s);
int run_triggers_list(const parsed_args& a, session& s);
int run_triggers_add(const parsed_args& a, session& s);
int run_triggers_delete(const parsed_args& a, session& s);
int run_triggers_preconf_add(const parsed_args& a, session& s);
int run_triggers_preconf_delete(const parsed_args& a, session& s);
int run_triggers_sender_add(const parsed_args& a, session& s);
int run_triggers_sender_delete(const parsed_args& a, session& s);
int run_triggers_action(const parsed_args& a, session& s);
