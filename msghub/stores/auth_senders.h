// Owns the authorised-sender store: at most 20 name and number records, sorted by name without regard
// to case and then by number. May call: msghub/stores/store_frame, common/wire (meeting points).
#pragma once

#include "msghub/stores/store_frame.h"

#include <string>
#include <vector>

enum auth_field : size_t {
    as_name = 0,
    as_number,
};
inline constexpr size_t auth_sender_max = 20;

// "/var/config/authenticate_list".
std::string auth_list_store_path();

// Inserts the sender in sort order. "SUCCESS"; "Authenticate user already exists." for the same name
// (without regard to case) and number; "ERROR:Authenticate users exceeded max limit 20."; "ERROR" when
// the store cannot be read or replaced or a value would not stay one field and one list element (the
// pair also stands in the broadcast triggers' sender lists). A refusal leaves the store unchanged.
std::string add_auth_sender(const std::string& name, const std::string& number);

// Removes every record of that name (without regard to case) and exactly that number; "SUCCESS" when
// one was removed, else "ERROR".
std::string delete_auth_sender(const std::string& name, const std::string& number);

// The plans behind them, on records already read.
store_change plan_add_auth_sender(const std::vector<store_record>& records, const std::string& name,
                                  const std::string& number);
store_change plan_delete_auth_sender(const std::vector<store_record>& records, const std::string& name,
                                     const std::string& number);
