// Owns the send request file a front end writes for msghub: the ")|(" text form, the binary request
// form msghub converts it to, and the field splitter of both.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Cuts the first field off the source: `out` becomes the text before the first delimiter (the whole
// source without one) and the result is the text after it. None without a source, without a delimiter,
// and, as the C form this replaces did, when the delimiter begins on the source's last character.
std::optional<std::string_view> split_field(std::optional<std::string_view> source, std::string_view delimiter,
                                            std::string& out);

// A send request as the front end wrote it. A section that the file did not have stays empty
// (absent); one given with length 0 is present with no data.
struct send_request {
    std::string user; // at most request_user_max characters
    int32_t enctype = 0;
    std::string text;
    std::optional<std::string> number, name, group;
};
constexpr size_t request_user_max = 49; // the 50-byte user-name slot keeps its terminator

// Why a request file is refused; the callers treat every refusal as a file that cannot be opened.
enum class request_error { none, empty, bad_number, negative_length, truncated };

struct request_parse {
    request_error error = request_error::none;
    send_request request;
};

// The text form: user)|(enctype)|(length)|(text)|(NUMBER:n:data)|(NAME:n:data)|(GROUP:n:data, the
// separator after the last field optional. The text is taken by its length where the separator follows
// it, so it may hold the separator. Fields 4 to 6 count only where their own tag stands. A text or
// section shorter than its length is refused, never read past; a longer one is cut to it.
request_parse read_request_text(std::string_view bytes);
// The text form as a front end writes it: every section written, an absent one with length 0 (the
// reader finds the sections by position), no separator after the last.
std::string request_text_bytes(const send_request& request);

// The binary form: user name in 50 bytes, encoding and text length as 32-bit host-order integers, the
// text, then each present section as its tag, a 32-bit length and the data.
std::string request_binary_bytes(const send_request& request);
// Reads the binary form back; a section whose tag is not next is taken as absent. A length that runs
// past the end, or bytes left over that are no section in its place, refuse the whole request.
request_parse read_request_binary(std::string_view bytes);
