// Owns the command language and its dispatch (see frontend_parser.h).
#include "msghub/face/frontend_parser.h"

#include "msghub/face/frontend_contacts.h"
#include "msghub/face/frontend_groups.h"
#include "msghub/face/frontend_jobs.h"
#include "msghub/face/frontend_response.h"
#include "msghub/face/frontend_settings.h"
#include "msghub/face/frontend_triggers.h"

#include <cctype>

namespace {

// Each table pairs the word after a verb with its handler, which gets the text that follows. A new
// object needs an entry in the table of each verb that supports it.
const handler_entry get_objects[] = {
    {"phone_book", get_phone_book},
    {"total-entries", get_total_entries},
    {"phone_number", get_phone_number},
    {"groups", get_groups},
    {"group", get_group},
    {"international-dialing", get_international_dialing},
    {"trigger", get_trigger},
};

const handler_entry add_objects[] = {
    {"phone_book", add_phone_book},
    {"groups", add_groups},
    {"group", add_group},
    {"trigger", add_trigger},
    {"international-dialing", add_international_dialing},
    {"modem", add_modem},
};

const handler_entry del_objects[] = {
    {"phone_book", del_phone_book},
    {"group", del_group},
    {"groups", del_groups},
    {"trigger", del_trigger},
};

// There is no "group" here: members are changed with add-sms and del-sms.
const handler_entry edit_objects[] = {
    {"phone_book", edit_phone_book},
    {"groups", edit_groups},
    {"trigger", edit_trigger},
};

// The response file holds only what this query wrote. It is emptied after the query, and only when
// the query wrote nothing, rather than before it: cutting a file to zero and writing it again makes
// the file system flush it to disk on the close, at every query.
std::string get_sms(frontend_state& state, std::string_view rest)
{
    // Cleared before the handler runs, so that afterwards the flag tells about this query and not
    // an earlier one.
    state.response_written = false;
    std::string reply = run_word(get_objects, state, rest);
    if (!state.response_written) empty_response_file();
    return reply;
}
std::string add_sms(frontend_state& state, std::string_view rest)
{
    return run_word(add_objects, state, rest);
}
std::string del_sms(frontend_state& state, std::string_view rest)
{
    return run_word(del_objects, state, rest);
}
std::string edit_sms(frontend_state& state, std::string_view rest)
{
    return run_word(edit_objects, state, rest);
}

// Verbs in the order they are compared.
const handler_entry verbs[] = {
    {"get-sms", get_sms},
    {"add-sms", add_sms},
    {"del-sms", del_sms},
    {"edit-sms", edit_sms},
    {"save-address-book", save_address_book_command},
    {"sort-address-book", sort_address_book_command},
    {"sms-modem-reset", modem_reset_command},
    {"sms-jobs-cancel", jobs_cancel_command},
    {"set-sms-http", set_sms_http_command},
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the same text; text of blanks only becomes empty.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Cuts the text at the first delimiter, keeps the part before it in the tokenizer and returns the
// part after it. "get-sms groups" cut at a blank leaves the field "get-sms" and returns "groups".
// Without a delimiter there is no field and the text comes back whole.
std::string_view next_field(field_tokenizer& tokenizer, std::string_view text, std::string_view delimiter)
{
    size_t at = text.find(delimiter);
    // An empty delimiter would match at 0 and never advance, so it counts as not found.
    if (delimiter.empty() || at == std::string_view::npos) {
        tokenizer.field_value.reset();
        tokenizer.field_found = 0;
        return text;
    }
    // Two delimiters in a row give an empty field, which is found and differs from no field.
    tokenizer.field_value = std::string(text.substr(0, at));
    tokenizer.field_found = 1;
    return text.substr(at + delimiter.size());
}

// A field counts only when a delimiter follows it, the last one included. Loops over next() end at
// the first text without one, and that text is ignored.
std::optional<std::string> field_reader::next()
{
    rest_ = next_field(state_.tokenizer, rest_, command_field_delimiter);
    return state_.tokenizer.field_value;
}

std::optional<std::string> field_reader::word()
{
    rest_ = next_field(state_.tokenizer, rest_, " ");
    return state_.tokenizer.field_value;
}

std::optional<int> frontend_number(std::string_view text)
{
    text = trim(text);
    // One closing delimiter is allowed, so the last argument can be passed unsplit. The 3 has to
    // match the length of command_field_delimiter.
    if (text.ends_with(command_field_delimiter)) text = trim(text.substr(0, text.size() - 3));
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign is already removed, so nine digits are allowed beside it and the value fits an int
    // of 32 bits. A sign alone is no number.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::optional<int> frontend_number_from(std::string_view text, int min)
{
    std::optional<int> n = frontend_number(text);
    if (!n || *n < min) return std::nullopt;
    return n;
}

std::string parse(frontend_state& state, std::string_view command)
{
    address_book& book = *state.links.book;
    // The default reply: handlers that return ab_status early, for want of a field, rely on it
    // being set here.
    book.ab_status = reply_invalid;
    std::string_view rest = next_field(state.tokenizer, command, " ");
    // The verb needs a blank after it even when it takes no arguments; "save-address-book" alone
    // is answered as invalid.
    if (!state.tokenizer.field_found) return book.ab_status;
    // Copied because handlers read their fields through the same tokenizer and overwrite its
    // value.
    const std::string verb = *state.tokenizer.field_value;
    std::string reply = run_named(verbs, verb, state, rest);
    // The front end treats an empty datagram as a lost reply.
    return reply.empty() ? reply_error : reply;
}

std::vector<contact_pair> read_pairs(field_reader& fields)
{
    std::vector<contact_pair> pairs;
    while (std::optional<std::string> name = fields.next()) {
        std::optional<std::string> number = fields.next();
        // A name without a number after it is dropped, and the pairs before it are kept.
        if (!number) break;
        pairs.push_back({*name, *number});
    }
    return pairs;
}

// Checks lengths in bytes only: empty names and numbers pass, and so does an empty list.
bool pairs_fit(const std::vector<contact_pair>& pairs)
{
    for (const contact_pair& p : pairs)
        if (p.name.size() > name_max || p.number.size() > number_max) return false;
    return true;
}
