// Owns the send request file's forms (see request_file.h).
#include "common/wire/request_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Converts a send request between memory and two byte forms, one cut at separators, the other read
// by a cursor that moves forward. Both readers take user, encoding and text first, then the
// sections in the order of section_tags, and stop at the first error, leaving the fields filled so
// far in the result. The writers walk the same table, so its order is part of both formats.
// Nothing is kept between calls, and a length is checked against the bytes left before data is
// copied.
constexpr std::string_view field_separator = ")|(";
constexpr size_t request_user_slot = 50;

struct section_tag {
    std::string_view tag;
    std::optional<std::string> send_request::*member;
};
constexpr section_tag section_tags[] = {
    {"NUMBER:", &send_request::number},
    {"NAME:", &send_request::name},
    {"GROUP:", &send_request::group},
};

// A whole decimal field, optionally signed; nothing else in it.
template <class T> bool decimal(std::string_view text, T& value)
{
    if (text.empty()) return false;
    // from_chars takes a minus but no plus sign or leading blank, and a number too large for T
    // comes back through ec. It stops quietly at the first foreign character, so "12x" is refused
    // by the end test alone.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

void put_int32(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// Reads a 32-bit host-order integer at the cursor; false when fewer than four bytes are left.
bool take_int32(std::string_view& in, int32_t& value)
{
    if (in.size() < 4) return false;
    std::memcpy(&value, in.data(), 4);
    in.remove_prefix(4);
    return true;
}

// "NUMBER:12:data": the length between the tag and the next ':', then that many bytes of data.
request_error read_text_section(std::string_view field, std::string_view tag, std::optional<std::string>& out)
{
    size_t at = field.find(tag);
    // A field without the tag is no error: the member stays absent and the reader goes on to the
    // next field.
    if (at == std::string_view::npos) return request_error::none;
    std::string_view rest = field.substr(at + tag.size());
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return request_error::truncated;
    int32_t length = 0;
    // An empty length counts as 0, so "NUMBER::" gives a section that is present with no data.
    if (colon > 0 && !decimal(rest.substr(0, colon), length)) return request_error::bad_number;
    if (length < 0) return request_error::negative_length;
    std::string_view data = rest.substr(colon + 1);
    // Surplus data is dropped and missing data refused: "NUMBER:3:12345" gives "123",
    // "NUMBER:7:12345" is truncated. The negative test above must come first, or the cast would
    // turn -1 into a huge size.
    if (data.size() < static_cast<size_t>(length)) return request_error::truncated;
    out = std::string(data.substr(0, static_cast<size_t>(length)));
    return request_error::none;
}

} // namespace

std::optional<std::string_view> split_field(std::optional<std::string_view> source, std::string_view delimiter,
                                            std::string& out)
{
    out.clear();
    if (!source) return std::nullopt;
    // find() reports an empty delimiter at position 0, which would hand back the whole source
    // again and never advance; it is treated as not found instead.
    size_t at = delimiter.empty() ? std::string_view::npos : source->find(delimiter);
    if (at == std::string_view::npos) {
        out = std::string(*source);
        return std::nullopt;
    }
    out = std::string(source->substr(0, at));
    // This can hold for a one-character delimiter but not for ")|(", which needs two more bytes
    // after its start. "a)|(" therefore leaves an empty remainder, not none. The view returned
    // points into the caller's bytes, which must outlive it.
    if (at + 1 >= source->size()) return std::nullopt;
    return source->substr(at + delimiter.size());
}

// The text is taken by its length when the separator (or the end) follows those bytes, so a text may
// hold the separator itself; otherwise it is the field up to the next separator, cut to the length.
static request_error take_text(std::optional<std::string_view>& rest, int32_t length, std::string& text)
{
    if (length < 0) return request_error::negative_length;
    size_t n = static_cast<size_t>(length);
    std::string_view r = rest.value_or("");
    // With length 5, "a)|(b)|(NUMBER:..." yields the text "a)|(b", because a separator follows the
    // fifth byte. A missing remainder counts as empty, so length 0 still succeeds there.
    if (r.size() >= n && (r.size() == n || r.substr(n).starts_with(field_separator))) {
        text = std::string(r.substr(0, n));
        rest = r.size() == n ? std::nullopt : std::optional(r.substr(n + field_separator.size()));
        return request_error::none;
    }
    // The length does not land on a boundary, so the separator decides: "hello" with length 3
    // becomes "hel", with length 9 it is truncated.
    rest = split_field(rest, field_separator, text);
    if (text.size() < n) return request_error::truncated;
    text.resize(n);
    return request_error::none;
}

request_parse read_request_text(std::string_view bytes)
{
    request_parse result;
    if (bytes.empty()) {
        result.error = request_error::empty;
        return result;
    }
    // User, encoding and text length are split off first because the text cannot be cut before its
    // length is known. Fields that are missing come out empty, and an empty number is then refused
    // as bad_number.
    std::string fields[3];
    std::optional<std::string_view> rest = bytes;
    for (auto& field : fields)
        rest = split_field(rest, field_separator, field);

    send_request& r = result.request;
    // The user name travels as a C string: it ends at its first NUL, as the binary form reads it.
    r.user = fields[0].substr(0, std::min(fields[0].find('\0'), request_user_max));
    int32_t length = 0;
    if (!decimal(std::string_view(fields[1]), r.enctype) || !decimal(std::string_view(fields[2]), length)) {
        result.error = request_error::bad_number;
        return result;
    }
    result.error = take_text(rest, length, r.text);
    // Field i is matched with tag i alone. A field holding another tag is still used up, so the
    // later sections keep their positions.
    for (size_t i = 0; i < 3 && result.error == request_error::none; ++i) {
        std::string field;
        rest = split_field(rest, field_separator, field);
        result.error = read_text_section(field, section_tags[i].tag, r.*section_tags[i].member);
    }
    return result;
}

std::string request_binary_bytes(const send_request& request)
{
    // The slot starts as all NULs and at most 49 bytes are copied in, so a 60-character user is
    // cut and byte 50 still ends the string.
    std::string out(request_user_slot, '\0');
    std::memcpy(out.data(), request.user.data(), std::min(request.user.size(), request_user_max));
    put_int32(out, request.enctype);
    put_int32(out, static_cast<int32_t>(request.text.size()));
    out += request.text;
    for (const auto& s : section_tags) {
        const auto& data = request.*s.member;
        // An absent section writes nothing at all, while an empty one writes its tag and a zero
        // length; that keeps the two apart when read back.
        if (!data) continue;
        out += s.tag;
        put_int32(out, static_cast<int32_t>(data->size()));
        out += *data;
    }
    return out;
}

request_parse read_request_binary(std::string_view in)
{
    request_parse result;
    send_request& r = result.request;
    int32_t length = 0;
    if (in.size() < request_user_slot) {
        result.error = in.empty() ? request_error::empty : request_error::truncated;
        return result;
    }
    std::string_view user = in.substr(0, request_user_slot);
    // Without a NUL find() gives npos, and min() then settles on 49, so the last byte of the slot
    // never becomes part of the name.
    r.user = std::string(user.substr(0, std::min(user.find('\0'), request_user_max)));
    in.remove_prefix(request_user_slot);
    if (!take_int32(in, r.enctype) || !take_int32(in, length))
        result.error = request_error::truncated;
    else if (length < 0)
        result.error = request_error::negative_length;
    else if (in.size() < static_cast<size_t>(length))
        result.error = request_error::truncated;
    if (result.error != request_error::none) return result;
    r.text = std::string(in.substr(0, static_cast<size_t>(length)));
    in.remove_prefix(static_cast<size_t>(length));
    for (const auto& s : section_tags) {
        // Each tag gets one chance, in table order, and a miss leaves the cursor where it is.
        // "NAME:" before "NUMBER:" thus leaves the NUMBER bytes unread for the final check.
        if (!in.starts_with(s.tag)) continue;
        in.remove_prefix(s.tag.size());
        if (!take_int32(in, length) || length < 0 || in.size() < static_cast<size_t>(length)) {
            // When fewer than four bytes remain, length still holds the previous value, already
            // checked as not negative, so the error is truncated.
            result.error = length < 0 ? request_error::negative_length : request_error::truncated;
            return result;
        }
        r.*s.member = std::string(in.substr(0, static_cast<size_t>(length)));
        in.remove_prefix(static_cast<size_t>(length));
    }
    // Bytes that are no section (a cut tag, sections out of order) mean the file is not what was written.
    if (!in.empty()) result.error = request_error::truncated;
    return result;
}

std::string request_text_bytes(const send_request& request)
{
    std::string out = request.user + std::string(field_separator) + std::to_string(request.enctype) +
                      std::string(field_separator) + std::to_string(request.text.size()) +
                      std::string(field_separator) + request.text;
    for (const auto& s : section_tags) {
        // An absent section becomes "NAME:0:", which reads back as present and empty: this form
        // does not preserve absence.
        const std::string data = (request.*s.member).value_or("");
        out += std::string(field_separator) + std::string(s.tag) + std::to_string(data.size()) + ":" + data;
    }
    return out;
}
