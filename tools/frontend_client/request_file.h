// Owns the send request the front end hands to msghub: the recipients as the user gives them, their
// sections in the request file (whose bytes the wire floor writes), the file's name (which carries
// message id, modem index and priority), writing it under /tmp, and the "send-sms" command naming it.
// May call: common/instance, common/fd_io, common/wire (request file), POSIX file calls.
#pragma once

#include "common/wire/request_file.h"

#include <string>
#include <string_view>
#include <vector>

// msghub reads at most this much of a request file and stores no larger one.
constexpr size_t request_file_max = 5120;

struct send_order {
    std::string user = "admin";       // at most 49 characters
    int enctype = 0;                  // 0 GSM 7-bit (Latin-1 text), 2 UCS2 (hex text)
    std::string text;                 // as the system carries it
    std::vector<std::string> numbers; // phone numbers
    std::vector<std::string> names;   // address-book contact names
    std::vector<std::string> groups;  // address-book group names
    bool all_contacts = false;        // every contact of the address book
};

// "" when the request can be written, else what is wrong with it (a separator inside a value, a value
// over its limit, no recipient, a file over request_file_max).
std::string check_send_request(const send_order& order);

// The request as the file carries it: the NUMBER, NAME and GROUP sections built from the lists
// (request_text_bytes writes every section, empty ones with length 0, because msghub finds them by
// position).
send_request to_send_request(const send_order& order);

// An API request (msg_id 1 and up) is named "<stem>-<msg_id>-<modem>-<priority>", a request without
// API id (msg_id 0) "<stem>-<modem>-<priority>": msghub and mlink read the numbers by the kind of the
// request, so a plain request must not carry an id.
std::string request_file_name(std::string_view stem, unsigned msg_id, int modem, int priority);

struct written_request {
    std::string device_path; // the path as the system names it (no instance root), "" on failure
    std::string error;
};

// Writes the request under /tmp with a fresh stem; the file appears complete under its final name.
written_request write_request_file(const send_order& order, unsigned msg_id, int priority);

// The front-end command that hands the request to msghub.
std::string send_sms_command(std::string_view device_path, bool api);
