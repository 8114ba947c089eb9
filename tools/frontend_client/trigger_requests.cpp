// Owns the trigger commands and stores (see trigger_requests.h).
#include "tools/frontend_client/trigger_requests.h"

#include "common/wire/meeting_points.h"
#include "tools/frontend_client/frontend_query.h"
#include "tools/frontend_client/response_file.h"
#include "tools/frontend_client/sms_encoding.h"
#include "tools/frontend_client/utf8_text.h"

#include <algorithm>
#include <cstdlib>

namespace {

// In the commands below this ends each field, the last one included, while list_sep likewise ends
// each item inside a list field.
constexpr const char* sep = "^|^";
constexpr const char* list_sep = "]|[";

// Texts of encoding 2 and above are stored as four hex digits per UTF-16 unit.
std::string stored_text(int enctype, const std::string& text)
{
    // Anything that is not whole groups of four hex digits is shown as Latin-1 text, whatever
    // encoding the record claims. The check also means that strtoul below sees nothing but valid
    // digits.
    if (enctype < enctype_ucs2 || text.size() % 4 != 0 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return latin1_to_utf8(text);
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        char32_t unit = static_cast<char32_t>(strtoul(text.substr(i, 4).c_str(), nullptr, 16));
        // Looks ahead one unit without consuming it. At the end of the text it is 0, which is no
        // low surrogate, so a high half standing last is caught as a half pair.
        char32_t low =
            i + 8 <= text.size() ? static_cast<char32_t>(strtoul(text.substr(i + 4, 4).c_str(), nullptr, 16)) : 0;
        // Joins a surrogate pair: "d83dde00" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step of i skips the low half, which would otherwise show as a character of its
        // own.
        if (unit >= 0xD800 && unit < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 4;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD; // a half pair shows as the replacement character
        }
        utf8_append(out, unit);
    }
    return out;
}

std::vector<std::string> utf8_list(const std::string& field)
{
    std::vector<std::string> out;
    for (const auto& item : split_list(field))
        out.push_back(latin1_to_utf8(item));
    return out;
}

// Takes the number after the equals sign, so "enc=2" gives 2. A field without one, or without
// digits after it, gives 0, and stored_text then reads the text as Latin-1.
int encoding_of(const std::string& field)
{
    size_t eq = field.find('=');
    return eq == std::string::npos ? 0 : atoi(field.c_str() + eq + 1);
}

// A missing field reads as an empty string, which lets the decoders below take records shorter
// than expected without checks of their own.
std::string at(const std::vector<std::string>& fields, size_t i)
{
    return i < fields.size() ? fields[i] : std::string();
}

} // namespace

// The table is built once and stays unchanged for the life of the program, so the pointers that
// find_trigger_store_kind hands out remain valid.
const std::vector<trigger_store_kind>& trigger_store_kinds()
{
    static const std::vector<trigger_store_kind> kinds = {
        {"broadcast", "sms", broadcast_triggers_file_path},
        {"action", "ctrl_data", action_triggers_file_path},
        {"preconf", "preconf_sms", preconf_sms_file_path},
        {"senders", "auth-list", authenticate_list_file_path},
    };
    return kinds;
}

// The word must match exactly, case included; an unknown one gives a null pointer, which the
// caller has to test before using it.
const trigger_store_kind* find_trigger_store_kind(std::string_view word)
{
    for (const auto& k : trigger_store_kinds())
        if (word == k.word) return &k;
    return nullptr;
}

// With neither read nor unreadable set, no reply came or the reply was not this store's path; the
// exchange tells which. An empty list of records means an empty store only when read is true.
store_listing read_trigger_store(const frontend_asker& ask, const trigger_store_kind& kind)
{
    store_listing out;
    out.exchange = ask(std::string("get-sms trigger ") + kind.kind + sep);
    if (out.exchange.status != exchange_status::replied || out.exchange.reply != kind.path) return out;
    auto content = read_system_file(kind.path);
    if (!content) {
        out.unreadable = true;
        return out;
    }
    out.read = true;
    out.records = parse_store_records(*content);
    return out;
}

// The stored order is encoding, priority, keyword, text, groups, auth, senders, the same as
// broadcast_trigger_command sends. The initialiser follows the order of the struct's members
// instead, so reordering those members would silently mix up the strings.
broadcast_record decode_broadcast_record(const std::vector<std::string>& f)
{
    int enc = encoding_of(at(f, 0));
    return {stored_text(enc, at(f, 2)), at(f, 1),           stored_text(enc, at(f, 3)), latin1_to_utf8(at(f, 5)),
            utf8_list(at(f, 4)),        utf8_list(at(f, 6))};
}

// Here the keyword comes before the action, whereas action_trigger_command sends the action first.
action_record decode_action_record(const std::vector<std::string>& f)
{
    return {stored_text(encoding_of(at(f, 0)), at(f, 1)), latin1_to_utf8(at(f, 2)), latin1_to_utf8(at(f, 3))};
}

preconf_record decode_preconf_record(const std::vector<std::string>& f)
{
    return {stored_text(encoding_of(at(f, 0)), at(f, 1)), utf8_list(at(f, 2))};
}

sender_record decode_sender_record(const std::vector<std::string>& f)
{
    return {latin1_to_utf8(at(f, 0)), latin1_to_utf8(at(f, 1))};
}

std::optional<trigger_text> encode_trigger(const std::string& keyword, const std::string& text)
{
    auto k = utf8_decode(keyword), t = utf8_decode(text);
    if (!k || !t || k->empty() || t->empty()) return std::nullopt;
    sms_settings settings = read_sms_settings();
    // A command has a single encoding field for both strings, so one character outside the 7-bit
    // set in either of them moves both to UCS2.
    bool gsm7 = choose_sms_encoding(*k, settings, false).enctype == enctype_gsm7 &&
                choose_sms_encoding(*t, settings, false).enctype == enctype_gsm7;
    trigger_text out;
    out.enctype = gsm7 ? enctype_gsm7 : enctype_ucs2;
    auto encode = [&](const std::u32string& chars) {
        // Narrowing to one byte per character loses nothing here, because gsm7_units accepts no
        // character above 0xFF.
        if (gsm7) return std::string(chars.begin(), chars.end());
        // Forcing UCS2 matters for the string that would have fitted 7-bit by itself. The hex is
        // then cut into groups of four: "Hi" becomes 00480069 and then "0048;0069". A character
        // outside the 16-bit range yields two groups.
        std::string hex = choose_sms_encoding(chars, settings, true).text, tokens;
        for (size_t i = 0; i < hex.size(); i += 4)
            tokens += (tokens.empty() ? "" : ";") + hex.substr(i, 4);
        return tokens;
    };
    out.keyword = encode(*k);
    out.text = encode(*t);
    // A separator inside a string would end its field early and shift the ones after it. This can
    // only happen in the 7-bit form, as the other holds just hex digits and semicolons.
    if (out.keyword.find(sep) != std::string::npos || out.text.find(sep) != std::string::npos) return std::nullopt;
    return out;
}

bool is_trigger_action(std::string_view action)
{
    static const std::vector<std::string_view> actions = {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY",
                                                          "DELGROUP"};
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// Every name is followed by the separator, so A and B give "A]|[B]|[", and no groups give
// "[null]]|[". The result goes unchanged into the group_list argument of the broadcast and
// preconfigured message commands.
std::string trigger_group_list(const std::vector<std::string>& groups)
{
    if (groups.empty()) return std::string("[null]") + list_sep;
    std::string out;
    for (const auto& g : groups)
        out += g + list_sep;
    return out;
}

// The YES or NO field follows from whether there are senders. Encoding 0, priority 1, keyword
// INFO, text Hello and neither groups nor senders give the record
// "enc=0^|^1^|^INFO^|^Hello^|^[null]]|[^|^NO^|^[null]]|[^|^". Nothing is escaped here, so sender
// names and numbers must already be free of both separators.
std::string broadcast_trigger_command(const trigger_text& t, const std::string& priority, const std::string& group_list,
                                      const std::vector<std::pair<std::string, std::string>>& senders)
{
    std::string sender_list;
    for (const auto& [name, number] : senders)
        sender_list += name + list_sep + number + list_sep;
    std::string record = "enc=" + std::to_string(t.enctype) + sep + priority + sep + t.keyword + sep + t.text + sep +
                         group_list + sep + (senders.empty() ? "NO" : "YES") + sep +
                         (senders.empty() ? std::string("[null]") + list_sep : sender_list) + sep;
    return "add-sms trigger sms " + record;
}

std::string preconf_command(const trigger_text& t, const std::string& group_list)
{
    return "add-sms trigger preconf_sms enc=" + std::to_string(t.enctype) + sep + t.text + sep + group_list + sep;
}

std::string action_trigger_command(const trigger_text& t, const std::string& action, bool auth)
{
    return "edit-sms trigger ctrl_data enc=" + std::to_string(t.enctype) + sep + action + sep + t.keyword + sep +
           (auth ? "YES" : "NO") + sep;
}

// The position follows the kind after a blank instead of a separator, as in "del-sms trigger sms
// 3^|^". Neither argument is checked here.
std::string delete_stored_command(const char* kind, long position)
{
    return std::string("del-sms trigger ") + kind + " " + std::to_string(position) + sep;
}

// Adding and deleting differ in the verb alone: a sender is removed by its name and number, not by
// a position.
std::string sender_command(bool add, const std::string& name, const std::string& number)
{
    return std::string(add ? "add-sms" : "del-sms") + " trigger auth-list " + name + sep + number + sep;
}

// Compares the stored bytes without converting them, so the arguments must be in the form given to
// sender_command, not the UTF-8 of decode_sender_record. False also results when the store cannot
// be read, so it does not prove that the pair is absent.
bool sender_stored(const std::string& name, const std::string& number)
{
    auto content = read_system_file(authenticate_list_file_path);
    if (!content) return false;
    for (const auto& f : parse_store_records(*content))
        if (f.size() >= 2 && f[0] == name && f[1] == number) return true;
    return false;
}
