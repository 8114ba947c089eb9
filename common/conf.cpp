// Owns the configuration-file helpers (see conf.h).
#include "common/conf.h"

#include "common/instance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Files are read in pieces of at most `max_chars` characters; a longer line yields several pieces,
// each taken as a line, as every other reader of these files does.
struct piece_reader {
    // Borrowed: the reader does not close it, the file_closer declared beside it does.
    FILE* file;
    std::vector<char> buf;
    piece_reader(FILE* f, size_t max_chars) : file(f), buf(max_chars + 1) {}
    // fgets keeps the line end when it fits in the piece; the returned text is overwritten by the
    // next call.
    const char* next() { return std::fgets(buf.data(), static_cast<int>(buf.size()), file); }
};

struct file_closer {
    FILE* f;
    ~file_closer()
    {
        if (f) std::fclose(f);
    }
};

bool starts_with_assignment(const char* line, const std::string& key)
{
    // A full match of the key proves the line is at least that long, so reading the next character
    // stays in bounds. The key must start the line and touch the '=': for key "port", "port=5"
    // matches, "port =5" and "portal=5" do not.
    return std::strncmp(line, key.c_str(), key.size()) == 0 && line[key.size()] == '=';
}

// The first matching piece wins and later duplicates are not looked at. `value` is left as it was
// when the result is 0.
int find_assignment(const std::string& path, const std::string& key, std::string& value, size_t size, size_t line_chars)
{
    FILE* f = std::fopen(instance_path(path).c_str(), "r");
    if (!f) return 0;
    file_closer closer{f};
    piece_reader reader(f, line_chars);
    while (const char* line = reader.next()) {
        if (!starts_with_assignment(line, key)) continue;
        std::string v(line + key.size() + 1);
        if (size_t nl = v.find('\n'); nl != std::string::npos) v.resize(nl);
        // One place is kept for the C string's terminator: size 4 cuts "abcdef" to "abc". Size 0
        // gives an empty value but still counts as found.
        value = size > 0 ? v.substr(0, size - 1) : std::string();
        return 1;
    }
    return 0;
}

} // namespace

int get_conf_value(const std::string& path, const std::string& key, std::string& value, size_t size)
{
    return find_assignment(path, key, value, size, 254) ? 1 : -1;
}

int read_conf_value(const std::string& path, const std::string& key, std::string& value, size_t size)
{
    return find_assignment(path, key, value, size, 255);
}

int write_conf_value(const std::string& path, const std::string& key, const std::string& value)
{
    const std::string real = instance_path(path);
    const std::string line = key + "=" + value + "\n";
    // A file that cannot be opened for reading is created directly with this one line, without the
    // temporary file.
    FILE* in = std::fopen(real.c_str(), "r");
    if (!in) {
        FILE* out = std::fopen(real.c_str(), "w");
        if (!out) return 0;
        bool ok = std::fputs(line.c_str(), out) >= 0;
        // Buffered output may fail only when flushed, so the result of fclose counts too; it is
        // tested first so that the file is closed even after a failed fputs.
        return (std::fclose(out) == 0 && ok) ? 1 : 0;
    }
    file_closer in_closer{in};

    // The temporary file sits beside the file so that rename(2) replaces it in one step.
    std::string tmp = real + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return 0;
    struct stat st;
    // mkstemp creates the file with mode 0600, so the old permission bits are copied or the rename
    // would shut out other readers.
    if (fstat(fileno(in), &st) == 0) fchmod(fd, st.st_mode & 07777);
    FILE* out = fdopen(fd, "w");
    // Until fdopen succeeds the descriptor has no stream to close it, so it is closed by hand
    // here.
    if (!out) {
        close(fd);
        unlink(tmp.c_str());
        return 0;
    }
    bool ok = true;
    bool replaced = false;
    bool line_open = false; // the last piece copied did not end its line
    piece_reader reader(in, 255);
    while (const char* piece = reader.next()) {
        // Each match is rewritten where it stands, so duplicate keys all end up with the new value
        // and the other lines keep their order.
        if (starts_with_assignment(piece, key)) {
            ok = ok && std::fputs(line.c_str(), out) >= 0;
            replaced = true;
            line_open = false;
        } else {
            ok = ok && std::fputs(piece, out) >= 0;
            size_t n = std::strlen(piece);
            line_open = n > 0 && piece[n - 1] != '\n';
        }
    }
    // An appended line never joins a last line that had no line end.
    if (!replaced && line_open) ok = ok && std::fputc('\n', out) != EOF;
    if (!replaced) ok = ok && std::fputs(line.c_str(), out) >= 0;
    // Closing flushes the data before the rename makes it visible, and must come before `&& ok` so
    // that the stream is closed after an earlier failure as well. On failure the old file stays
    // untouched.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), real.c_str()) != 0) {
        unlink(tmp.c_str());
        return 0;
    }
    return 1;
}

// The key ends at the first space or '=', and just that one separator is dropped: "port 80" and
// "port=80" both give "80", while two spaces between them give " 80". Leading spaces and '=' are
// skipped.
int read_config_entry(const std::string& path, const std::string& key, std::string& value, long size)
{
    if (path.empty() || key.empty() || size <= 0) return -1;
    FILE* f = std::fopen(instance_path(path).c_str(), "r");
    if (!f) return -2;
    file_closer closer{f};
    piece_reader reader(f, 1023);
    while (const char* piece = reader.next()) {
        std::string line(piece);
        if (size_t nl = line.rfind('\n'); nl != std::string::npos) line.erase(nl, 1);
        size_t start = line.find_first_not_of(" =");
        if (start == std::string::npos) continue;
        size_t end = line.find_first_of(" =", start);
        std::string token = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (token != key) continue;
        // A key without a value does not end the search; a later line with the same key may still
        // supply one.
        if (end == std::string::npos) continue;
        std::string rest = line.substr(end + 1);
        if (rest.empty()) continue;
        value = rest.substr(0, static_cast<size_t>(size) - 1);
        return 0;
    }
    return -3;
}
