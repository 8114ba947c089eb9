// Owns the shared text helpers (see text.h).
#include "common/text.h"

#include "common/instance.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// Helpers for NUL-terminated text, some of which change the caller's buffer in place. split_next
// and split_next_rest share this one cursor, so a split is a sequence of calls: the first passes
// the buffer, the later ones nullptr. A split begun in between moves the cursor away from the
// first, and the buffer must stay alive until the last call.
struct split_state {
    char* cursor = nullptr; // where the next split_next(nullptr, ...) starts
};

split_state& splitter()
{
    static split_state s;
    return s;
}

bool is_trailing_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

char* split_next(char* text, const char* delimiter)
{
    split_state& s = splitter();
    char* start = text ? text : s.cursor;
    if (!start || !*start || !delimiter || !*delimiter) return nullptr;
    char* found = std::strstr(start, delimiter);
    // The cursor stays put when no delimiter is left. For "a^|^b" the first call returns "a", the
    // second nullptr, and split_next_rest then gives "b".
    if (!found) return nullptr;
    *found = '\0';
    s.cursor = found + std::strlen(delimiter);
    return start;
}

char* split_next_rest()
{
    return splitter().cursor;
}

// "1F" goes 1, then 1 * 16 + 15 = 31. "0x10" stops at the x and gives 0, as does a null text.
int hex_to_int(const char* text)
{
    unsigned int value = 0; // wraps like the device's int arithmetic, without undefined behaviour
    for (const char* p = text; p && *p; ++p) {
        unsigned int digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    return static_cast<int>(value);
}

// A text of white space alone becomes empty.
char* trim_trailing_space(char* text)
{
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && is_trailing_space(text[n - 1]))
        text[--n] = '\0';
    return text;
}

long long file_size(const std::string& path)
{
    struct stat st;
    if (stat(instance_path(path).c_str(), &st) != 0) return 0;
    return static_cast<long long>(st.st_size);
}

std::optional<std::string> sql_escape_quotes(const char* text)
{
    if (!text) return std::nullopt;
    size_t n = std::strlen(text);
    // The limit counts the input; with every character a quote, the result can reach 10240.
    if (n == 0 || n > 5120) return std::nullopt;
    std::string out;
    out.reserve(2 * n + 16);
    for (size_t i = 0; i < n; ++i) {
        out += text[i];
        if (text[i] == '\'') out += '\'';
    }
    return out;
}

int has_digit(const char* text)
{
    for (const char* p = text; p && *p; ++p)
        if (*p >= '0' && *p <= '9') return 1;
    return 0;
}

bool contains_text(const char* text, const char* what)
{
    // An empty `what` is found in every non-null text.
    return text && what && std::strstr(text, what) != nullptr;
}

bool breaks_record(std::string_view text)
{
    // Followed by its separator, the text must end where the separator begins: "a^|" would end early.
    for (std::string_view separator : {"^|^", ")|(", "]|["}) {
        std::string terminated(text);
        terminated += separator;
        // "a^|" with "^|^" behind it reads "a^|^|^": the separator is found at 1, not at 3, so the
        // text is refused. A separator inside the text is found early in the same way.
        if (terminated.find(separator) != text.size()) return true;
    }
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}
