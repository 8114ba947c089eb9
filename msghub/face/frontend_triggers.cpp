// Owns the front end's trigger commands (see frontend_triggers.h).
#include "msghub/face/frontend_triggers.h"

#include "msghub/face/frontend_encoding.h"
#include "msghub/stores/action_triggers.h"
#include "msghub/stores/auth_senders.h"
#include "msghub/stores/broadcast_triggers.h"
#include "msghub/stores/preconf_messages.h"
#include "msghub/stores/store_frame.h"

#include <vector>

namespace {

// Results of the stores are passed on in a reply of at most 127 characters.
constexpr size_t store_reply_max = 127;

std::string store_reply(const std::string& result)
{
    return result.substr(0, store_reply_max);
}

// Every edit of a trigger answers in this form, a success too ("ERROR: SUCCESS").
std::string edit_reply(const std::string& result)
{
    // The prefix takes 7 of the 127 characters, so at most 120 of the store's result remain.
    return store_reply("ERROR: " + result);
}

// Why a trigger command's fields were not taken: a field missing, or a value refused (an encoding
// field without a number after "=", a priority outside 1 to 3, a text that cannot be converted).
enum class record_fault { none, missing, refused };

// What a broadcast handler passes to the store: the keyword already converted, the whole record as
// one text, and the encoding number. The last three mean something only when fault is none.
struct broadcast_input {
    record_fault fault = record_fault::none;
    std::string keyword;
    std::string record;
    int encoding = 0;
};

broadcast_input faulty(record_fault fault)
{
    broadcast_input in;
    in.fault = fault;
    return in;
}

// A broadcast trigger record (encoding field, priority, keyword, text, then the rest as it stands);
// for encodings of 2 and above keyword and text are converted in the record too.
broadcast_input read_broadcast_record(frontend_state& state, std::string_view record)
{
    // The four fields are read in the order of their declarations, so reordering these lines would
    // swap their meaning.
    field_reader fields(state, record);
    std::optional<std::string> encoding = fields.next(), priority = fields.next();
    std::optional<std::string> keyword = fields.next(), text = fields.next();
    // The text needs a "^|^" behind it as well; a record that simply ends after the text counts as
    // missing a field.
    if (!encoding || !priority || !keyword || !text) return faulty(record_fault::missing);
    std::optional<int> e = encoding_number(*encoding);
    std::optional<int> p = frontend_number(*priority);
    if (!e || !p || *p < 1 || *p > 3) return faulty(record_fault::refused);
    std::optional<std::string> converted_keyword = convert_to_hex_units(*keyword, *e);
    std::optional<std::string> converted_text = convert_to_hex_units(*text, *e);
    if (!converted_keyword || !converted_text) return faulty(record_fault::refused);
    // Below encoding 2 the record is kept exactly as it was received, while the keyword comes from
    // the conversion in either case.
    broadcast_input in{record_fault::none, *converted_keyword, std::string(record), *e};
    if (*e >= 2) {
        const std::string d(command_field_delimiter);
        // Puts the record together again in its original field order, with only keyword and text
        // replaced. What rest() returns here is the part behind the fourth delimiter, so it must
        // not be taken before the four reads.
        in.record =
            *encoding + d + *priority + d + *converted_keyword + d + *converted_text + d + std::string(fields.rest());
    }
    return in;
}

// The text converted as the encoding field asks; none when the field or the text is refused.
std::optional<std::string> converted_for(const std::string& encoding_field, const std::string& text)
{
    std::optional<int> e = encoding_number(encoding_field);
    // An encoding field without a number gives none before a conversion is tried, so callers need
    // a single check for both refusals.
    return e ? convert_to_hex_units(text, *e) : std::nullopt;
}

// Separates the two faults: a missing field is answered with the book's status text, a refused
// value with "ERROR". edit_broadcast answers both alike.
std::string add_broadcast(frontend_state& state, std::string_view rest)
{
    broadcast_input in = read_broadcast_record(state, rest);
    if (in.fault == record_fault::missing) return state.links.book->ab_status;
    if (in.fault == record_fault::refused) return reply_error;
    return store_reply(add_broadcast_trigger(in.keyword, in.record, in.encoding));
}

std::string add_preconf(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    // The recipients need a closing "^|^" too, as a field without one reads as none.
    std::optional<std::string> encoding = fields.next(), message = fields.next(), recipients = fields.next();
    if (!encoding || !message || !recipients) return reply_error;
    std::optional<std::string> text = converted_for(*encoding, *message);
    if (!text) return reply_error;
    // The encoding field is stored as received, next to the text already converted by it.
    return store_reply(append_preconf_sms(*encoding, *text, *recipients));
}

std::string add_auth_list(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::vector<contact_pair> pairs = read_pairs(fields);
    // The pairs are checked together before the first is added, so one overlong name or number
    // leaves the list untouched.
    if (!pairs_fit(pairs)) return reply_error;
    for (const contact_pair& p : pairs)
        add_auth_sender(p.name, p.number);
    return reply_success;
}

// Positions count from 1; a 0, a text that is not a number and a missing delimiter all give none.
std::optional<int> position_field(field_reader& fields)
{
    std::optional<std::string> position = fields.next();
    return position ? frontend_number_from(*position, 1) : std::nullopt;
}

std::string del_auth_list(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::vector<contact_pair> pairs = read_pairs(fields);
    if (!pairs_fit(pairs)) return reply_error;
    // Goes through forget_sender and not the list alone, so the triggers lose these senders too.
    for (const contact_pair& p : pairs)
        forget_sender(p);
    return reply_success;
}

std::string edit_broadcast(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::optional<int> position = position_field(fields);
    if (!position) return edit_reply(reply_error);
    // Starts a second reader on what follows the position. Both use the one tokenizer, which is
    // harmless because each reader keeps its own remaining text and the first is not read again.
    broadcast_input in = read_broadcast_record(state, fields.rest());
    if (in.fault != record_fault::none) return edit_reply(reply_error);
    return edit_reply(edit_broadcast_trigger(*position, in.keyword, in.record, in.encoding));
}

std::string edit_preconf(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::optional<int> position = position_field(fields);
    // Read before the position is checked; a bad position and a missing field then share one
    // reply, "ERROR: ERROR".
    std::optional<std::string> encoding = fields.next(), message = fields.next(), recipients = fields.next();
    if (!position || !encoding || !message || !recipients) return edit_reply(reply_error);
    std::optional<std::string> text = converted_for(*encoding, *message);
    if (!text) return edit_reply(reply_error);
    return edit_reply(edit_preconf_sms(*position, *encoding, *text, *recipients));
}

// Takes no position, unlike the other edits: the action field is passed to the store in its place.
// Only the keyword is converted.
std::string edit_action(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::optional<std::string> encoding = fields.next(), action = fields.next();
    std::optional<std::string> keyword = fields.next(), auth = fields.next();
    if (!encoding || !action || !keyword || !auth) return edit_reply(reply_error);
    std::optional<std::string> converted = converted_for(*encoding, *keyword);
    if (!converted) return edit_reply(reply_error);
    return edit_reply(edit_action_trigger(*encoding, *action, *converted, *auth));
}

// Shared by the deletions that go by position; the store function is passed in and is not called
// when the position is refused. The reply has no "ERROR: " prefix, unlike an edit's.
std::string del_position(frontend_state& state, std::string_view rest, std::string (*delete_record)(int position))
{
    field_reader fields(state, rest);
    std::optional<int> position = position_field(fields);
    return position ? store_reply(delete_record(*position)) : reply_error;
}

std::string del_broadcast(frontend_state& state, std::string_view rest)
{
    return del_position(state, rest, delete_broadcast_trigger);
}

std::string del_preconf(frontend_state& state, std::string_view rest)
{
    return del_position(state, rest, delete_preconf_sms);
}

// Action triggers are fixed: the front end can only edit them.
const handler_entry add_kinds[] = {
    {"sms", add_broadcast},
    {"preconf_sms", add_preconf},
    {"auth-list", add_auth_list},
};
// A kind without a row, here "ctrl_data", is answered with "ERROR" by run_named.
const handler_entry del_kinds[] = {
    {"sms", del_broadcast},
    {"preconf_sms", del_preconf},
    {"auth-list", del_auth_list},
};
// Authorised senders have no row, so they are changed by a deletion and an addition.
const handler_entry edit_kinds[] = {
    {"sms", edit_broadcast},
    {"preconf_sms", edit_preconf},
    {"ctrl_data", edit_action},
};

} // namespace

// The kind is read as a field, "sms^|^", whereas the add, del and edit commands take it as a word
// ending in a blank. The reply is the path of the store, not its contents.
std::string get_trigger(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::optional<std::string> kind = fields.next();
    if (!kind) return reply_error;
    if (*kind == "sms") return broadcast_trigger_store_path();
    if (*kind == "ctrl_data") return action_trigger_store_path();
    if (*kind == "preconf_sms") return preconf_sms_store_path();
    if (*kind == "auth-list") return auth_list_store_path();
    return reply_error;
}

std::string add_trigger(frontend_state& state, std::string_view rest)
{
    // run_word strips the kind, so a handler sees only what follows the blank: for "sms
    // 0^|^1^|^..." it starts at the 0.
    return run_word(add_kinds, state, rest);
}

std::string del_trigger(frontend_state& state, std::string_view rest)
{
    return run_word(del_kinds, state, rest);
}

std::string edit_trigger(frontend_state& state, std::string_view rest)
{
    return run_word(edit_kinds, state, rest);
}

std::string trigger_total(const std::string& kind)
{
    if (kind == "sms") return count_store_records(broadcast_trigger_store_path());
    // The action triggers are the five fixed address-book actions.
    if (kind == "ctrl_data") return "5";
    if (kind == "preconf_sms") return count_store_records(preconf_sms_store_path());
    // "auth-list" ends here too: it has a store path in get_trigger but no total.
    return reply_error;
}

std::string sender_pair(const contact_pair& pair)
{
    // The closing delimiter belongs to the pair, so taking "Ann]|[555]|[" out of
    // "Ann]|[555]|[Bob]|[777]|[" leaves a well-formed "Bob]|[777]|[".
    const std::string d(list_delimiter);
    return pair.name + d + pair.number + d;
}

void forget_sender(const contact_pair& pair)
{
    // Both steps are needed, because the triggers hold their own copies of the sender as text. The
    // pair must have the same name and number in both places to be found.
    delete_auth_sender(pair.name, pair.number);
    replace_in_trigger_senders(sender_pair(pair), "", true);
}
