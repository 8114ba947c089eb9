// Owns the record frame of the stores (see store_frame.h).
#include "msghub/stores/store_frame.h"

#include "common/fd_io.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length in front of a record, or none when reading must end there. Blanks before the digits are
// passed over, as a "%d" conversion passes over them.
std::optional<size_t> read_length(std::string_view bytes, size_t& pos)
{
    // The cast matters: std::isspace is undefined for a negative char, and a store may hold bytes
    // above 127.
    while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos])))
        ++pos;
    size_t digits = pos;
    size_t length = 0;
    while (digits < bytes.size() && bytes[digits] >= '0' && bytes[digits] <= '9') {
        length = length * 10 + static_cast<size_t>(bytes[digits] - '0');
        // Testing after every digit stops a long run of digits before the multiplication could
        // wrap round to a small, plausible length.
        if (length > bytes.size()) return std::nullopt; // longer than the whole store
        ++digits;
    }
    // No digit at all covers the end of the bytes and a sign such as "-5". In "5abc" the length 5
    // exceeds the 3 bytes left, so nothing is read past the end.
    if (digits == pos || length == 0 || length > bytes.size() - digits) return std::nullopt;
    // Moved only on success, so the caller finds `pos` at the first byte of the record text.
    pos = digits;
    return length;
}

} // namespace

// Split as every reader of the stores splits them (split_next, so that only fields a delimiter follows
// count); the first three bytes are the leading "^|^" whatever they hold.
std::vector<std::string> record_fields(std::string_view text)
{
    std::vector<std::string> fields;
    if (text.size() <= field_delimiter.size()) return fields;
    // split_next wants a writable buffer and goes on within it when given nullptr, so it works on
    // a copy that must outlive the loop.
    std::string body(text.substr(field_delimiter.size()));
    const std::string delimiter(field_delimiter);
    for (char* f = split_next(body.data(), delimiter.c_str()); f; f = split_next(nullptr, delimiter.c_str()))
        fields.emplace_back(f);
    return fields;
}

namespace {

// Closes the file on every way out of read_file, the early return after a read error included.
struct file_closer {
    FILE* f;
    ~file_closer()
    {
        if (f) std::fclose(f);
    }
};

std::optional<std::string> read_file(const std::string& real)
{
    FILE* f = std::fopen(real.c_str(), "rb");
    // A file that cannot be opened gives none, while an empty file gives "" and thus a store of no
    // records, to which a first record can be added.
    if (!f) return std::nullopt;
    file_closer closer{f};
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    // fread returns 0 at the end and on an error alike. Passing off a partial read as the store
    // would let change_store write back only that part and lose the rest.
    if (std::ferror(f)) return std::nullopt;
    return bytes;
}

// Going through unsigned char keeps std::tolower defined for bytes above 127 and makes them sort
// after ASCII.
unsigned char lower(char c)
{
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

std::vector<store_record> parse_store_records(std::string_view bytes)
{
    std::vector<store_record> records;
    size_t pos = 0;
    // For "8^|^Hi^|^" read_length leaves `pos` at 1, the text is the next 8 bytes, and `pos` moves
    // to 9, where the next length would start.
    while (auto length = read_length(bytes, pos)) {
        std::string_view text = bytes.substr(pos, *length);
        pos += *length;
        records.push_back({std::string(text), record_fields(text)});
    }
    return records;
}

// Undoes record_fields as long as each value passes fits_one_field: "a" and "b" become
// "^|^a^|^b^|^", which splits into the same two.
std::string record_text(const std::vector<std::string>& fields)
{
    std::string text(field_delimiter);
    for (const auto& f : fields) {
        text += f;
        text += field_delimiter;
    }
    return text;
}

std::string frame_records(const std::vector<std::string>& texts)
{
    std::string bytes;
    for (const auto& t : texts) {
        if (t.empty()) continue; // a length of 0 would end every reader there
        // The length is in bytes, not characters, and does not count its own digits.
        bytes += std::to_string(t.size());
        bytes += t;
    }
    return bytes;
}

std::vector<std::string> split_list(std::string_view field)
{
    std::vector<std::string> elements;
    // What follows the last "]|[" is no element: "A]|[B]|[C" gives A and B, and a field without
    // the delimiter gives none.
    for (size_t end; (end = field.find(list_delimiter)) != std::string_view::npos;) {
        elements.emplace_back(field.substr(0, end));
        field.remove_prefix(end + list_delimiter.size());
    }
    return elements;
}

std::string join_list(const std::vector<std::string>& elements)
{
    std::string field;
    for (const auto& e : elements) {
        field += e;
        field += list_delimiter;
    }
    return field;
}

std::optional<std::vector<store_record>> load_store(const std::string& path)
{
    auto bytes = read_file(instance_path(path));
    if (!bytes) {
        DLOG(3, "Error opening file: [%s].", path.c_str());
        return std::nullopt;
    }
    return parse_store_records(*bytes);
}

bool replace_store(const std::string& path, const std::vector<std::string>& texts)
{
    const std::string real = instance_path(path);
    // In the store's own directory, so that rename(2) replaces the store in one step.
    std::string tmp = real + ".XXXXXX";
    // mkstemp overwrites the six X's in `tmp`, which from then on holds the name that the rename
    // and the unlink need.
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        DLOG(3, "Error creating a temporary file beside [%s].", path.c_str());
        return false;
    }
    struct stat st;
    // mkstemp creates the file for its owner only; taking over the old mode keeps the store open
    // to those who could read it before. Without an old store the narrow mode stays.
    if (stat(real.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    // The data is forced to disk before the rename, so that a power cut does not leave the store's
    // name on a file whose contents never arrived.
    bool ok = write_all(fd, frame_records(texts)) && fsync(fd) == 0;
    // close stands first in the expression so that it runs even after a failed write; its own
    // failure counts too.
    ok = close(fd) == 0 && ok;
    // After a failed write the rename is not tried, and the old store stays in place.
    if (!ok || std::rename(tmp.c_str(), real.c_str()) != 0) {
        DLOG(3, "Error replacing [%s].", path.c_str());
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::string change_store(const std::string& path,
                         const std::function<store_change(const std::vector<store_record>&)>& plan)
{
    auto records = load_store(path);
    if (!records) return "ERROR";
    store_change change = plan(*records);
    // A failed replacement overrides the plan's "SUCCESS", so the caller never hears of a change
    // that was not stored.
    if (change.write && !replace_store(path, change.texts)) return "ERROR";
    return change.result;
}

store_change plan_delete_record(const std::vector<store_record>& records, int position)
{
    store_change change{"ERROR", false, {}};
    for (size_t i = 0; i < records.size(); ++i) {
        // With three records and position 2, the first and third are kept. Position 0, a negative
        // one or one past the end matches nothing and leaves "ERROR".
        if (static_cast<long>(i) + 1 == position) {
            change.result = "SUCCESS";
            change.write = true;
            continue;
        }
        change.texts.push_back(records[i].text);
    }
    if (!change.write) change.texts.clear();
    return change;
}

bool rename_in_list(std::vector<std::string>& elements, const std::string& old_name, const std::string& new_name,
                    bool remove)
{
    bool changed = false;
    std::vector<std::string> kept;
    for (auto& e : elements) {
        // Names are compared byte for byte, case included, unlike the texts compared by
        // equals_ignore_case. Every match is handled: A, B, A without A leaves B.
        if (e != old_name) {
            kept.push_back(std::move(e));
            continue;
        }
        changed = true;
        if (!remove) kept.push_back(new_name);
    }
    // Needed even when nothing matched, because the loop has moved the strings out of `elements`.
    elements = std::move(kept);
    return changed;
}

std::string count_store_records(const std::string& path)
{
    auto records = load_store(path);
    return records ? std::to_string(records->size()) : "ERROR";
}

bool equals_ignore_case(std::string_view a, std::string_view b)
{
    // Different lengths settle the answer without looking at a byte.
    return a.size() == b.size() && compare_ignore_case(a, b) == 0;
}

int compare_ignore_case(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
    }
    // When one value begins the other, the shorter sorts first: "ab" comes before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {
// The value followed by its delimiter must split at that delimiter and nowhere before it ("a^|" would
// split early, at "a").
bool ends_at_delimiter(std::string_view value, std::string_view delimiter)
{
    std::string terminated(value);
    terminated += delimiter;
    // An empty value fits, as the delimiter is then found at 0, which is its size.
    return terminated.find(delimiter) == value.size();
}
} // namespace

bool fits_one_field(std::string_view value)
{
    return ends_at_delimiter(value, field_delimiter);
}

bool fits_one_element(std::string_view value)
{
    // An element lies in a list that itself lies in a field, so both delimiters are barred:
    // "A]|[B" would be read back as two elements, and a "^|^" would cut the whole record.
    return fits_one_field(value) && ends_at_delimiter(value, list_delimiter) &&
           fits_one_field(std::string(value) + std::string(list_delimiter));
}
