// Owns the front end's command language: the field tokenizer `next_field`, the dispatcher `parse` with
// its {verb, handler} table and the object tables of get-sms, add-sms, del-sms and edit-sms, the state
// kept between commands and what the server lends for each one.
// May call: msghub/face (frontend_contacts, frontend_groups, frontend_triggers, frontend_settings,
// frontend_jobs, frontend_response), msghub/book.
#pragma once

#include "msghub/book/address_book.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct jobs_state;

// Reply texts the front end matches.
inline constexpr const char* reply_success = "SUCCESS";
inline constexpr const char* reply_error = "ERROR";
inline constexpr const char* reply_invalid = "Invalid String to Parse";

// Limits of the values a command may carry; longer ones are refused with "ERROR".
inline constexpr size_t name_max = 50;
inline constexpr size_t number_max = 50;
inline constexpr size_t description_max = 200;
inline constexpr size_t group_name_max = 50;
inline constexpr size_t sort_mode_max = 7;
inline constexpr size_t timer_value_max = 31;

inline constexpr std::string_view command_field_delimiter = "^|^";

// The tokenizer's result of its last call, shared by every handler of one command.
struct field_tokenizer {
    std::optional<std::string> field_value; // the text before the delimiter, none when not found
    int field_found = 0;
};

// What the server lends the handlers: its address book and job store, the settings it keeps, and
// the senders that reach its peers (the face floor has no sockets of its own towards them).
struct frontend_links {
    address_book* book = nullptr;
    jobs_state* jobs = nullptr; // none: "sms-jobs-cancel" answers "ERROR"
    int* max_digits = nullptr;
    int* httpclient_monitored = nullptr;
    pid_t* httpclient_pid = nullptr; // the push agent as this instance started it (0: none)
    int number_of_modems = 1;
    // send_to_mlink: "SUCCESS", or "ERROR" when no socket could be opened or the modem has no port.
    std::function<std::string(const std::string& command, int modem_number)> send_to_mlink;
    // send_to_inbox_logger with a kind-4 notice.
    std::function<int(int kind, int value)> send_to_inbox_logger;
    // True when the pid is the push agent of this instance, so that a stale pid file never makes
    // the server signal someone else's process.
    std::function<bool(pid_t pid)> is_own_httpclient;
};

// The face floor's process-wide state: one per process, kept between commands.
struct frontend_state {
    field_tokenizer tokenizer;
    int search_total = 0;          // matches of the latest first-page contact search
    bool response_written = false; // the get-sms being served has written the response file
    frontend_links links;
};

// Finds the delimiter in text: field_value becomes the text before it and the rest after it is
// returned; without it field_value is none, field_found 0 and the text comes back unchanged.
std::string_view next_field(field_tokenizer& tokenizer, std::string_view text, std::string_view delimiter);

// Carries out one command and returns its reply, never empty.
std::string parse(frontend_state& state, std::string_view command);

// Reads the fields of a command one after another through the state's tokenizer.
class field_reader {
  public:
    field_reader(frontend_state& state, std::string_view rest) : state_(state), rest_(rest) {}
    // The next field; none when no "^|^" follows.
    std::optional<std::string> next();
    // The next blank-ended word; none when no blank follows.
    std::optional<std::string> word();
    std::string_view rest() const { return rest_; }

  private:
    frontend_state& state_;
    std::string_view rest_;
};

// A decimal number as the front end writes one: blanks around it and a trailing "^|^" allowed,
// at most 9 digits; none for anything else.
std::optional<int> frontend_number(std::string_view text);
// A number of at least `min`; none otherwise.
std::optional<int> frontend_number_from(std::string_view text, int min);

// One row of the dispatch tables: a verb or object word and its handler.
using frontend_handler = std::string (*)(frontend_state& state, std::string_view rest);
struct handler_entry {
    std::string_view name;
    frontend_handler handler;
};

// Name and number pairs, read until a pair is incomplete.
struct contact_pair {
    std::string name;
    std::string number;
};
std::vector<contact_pair> read_pairs(field_reader& fields);
// True when every pair keeps to the name and number limits.
bool pairs_fit(const std::vector<contact_pair>& pairs);

// Runs the handler of that name in the table on the rest; "ERROR" when no row has the name.
template <size_t N>
std::string run_named(const handler_entry (&table)[N], std::string_view name, frontend_state& state,
                      std::string_view rest)
{
    for (const handler_entry& e : table)
        if (e.name == name) return e.handler(state, rest);
    return reply_error;
}

// Takes the word up to the next blank (an object word, a trigger kind) and runs its handler on what
// follows; without a blank the reply is the status text that parse set.
template <size_t N> std::string run_word(const handler_entry (&table)[N], frontend_state& state, std::string_view rest)
{
    rest = next_field(state.tokenizer, rest, " ");
    if (!state.tokenizer.field_found) return state.links.book->ab_status;
    const std::string word = *state.tokenizer.field_value;
    return run_named(table, word, state, rest);
}
