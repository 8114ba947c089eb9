// Owns the request files of the front end as files (their forms: common/wire/request_file.h): the
// numbers in a job's name and which request paths may be touched at all.
// May call: common/wire, common/instance, common/fd_io and the C library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/wire/request_file.h"

constexpr size_t request_read_max = 5300; // what one read of a request file takes
constexpr size_t request_store_max = 5120;

// Which numbers a job's name carries after its stem: a request with an API id (and every job the
// server names itself) carries message id, modem index and priority; one without only the last two.
enum class job_name_kind { without_id, with_id };

struct job_name {
    bool ok = true;      // false: a number is not decimal or does not fit
    uint32_t msg_id = 0; // 0 when absent
    uint8_t modem_index = 0;
    int priority = 2; // 1 to 3; absent or 0 gives 2
};
job_name parse_job_name(std::string_view name, job_name_kind kind);

// A request file names a file directly inside one of the directories front ends write them to; every
// other path (another directory, a subdirectory, "." or "..", more than 99 characters) is refused by
// its text alone, before anything is opened.
inline constexpr std::string_view request_dirs[] = {"/tmp", "/var/tmp"};

enum class request_access { opened, refused, missing };

// A request file opened for use. Its directory is opened component by component without following a
// symbolic link, the file relative to it without following one either, and the opened file itself
// is checked (a regular file with no second name), so that nothing swapped in after a check is used.
// Removing it removes its name in that directory, never what a link points to.
class opened_request {
  public:
    opened_request() = default;
    ~opened_request();
    opened_request(const opened_request&) = delete;
    opened_request& operator=(const opened_request&) = delete;

    long long size() const { return size_; }
    // Up to `max` bytes from the start; none on a read error.
    std::optional<std::string> read(size_t max) const;
    bool remove() const;
    // The file written anew under the same name, created exclusively.
    bool recreate(std::string_view bytes) const;

  private:
    friend request_access open_request(std::string_view logical_path, opened_request& out);
    int dir_fd_ = -1;
    int fd_ = -1;
    std::string name_;
    long long size_ = 0;
};
// opened: `out` holds the file. refused: the path or what it names may not be used (a link, another
// directory, a device, a directory, a file with a second name); nothing was changed. missing: no file.
request_access open_request(std::string_view logical_path, opened_request& out);
// Writes a request file under an allowed path, replacing a regular file of that name; false when the
// path is refused or something other than a regular file holds the name.
bool create_request(std::string_view logical_path, std::string_view bytes);
// Removes the request file the path names, when it is allowed and names a regular file.
bool remove_request(std::string_view logical_path);

// Whole-file helpers for the small files of this floor; paths are logical. Reading stops after `max`
// bytes; nullopt when the file cannot be opened. Writing creates the file (exclusive when asked, never
// through a symbolic link) and reports whether every byte was written.
std::optional<std::string> read_file_bytes(const std::string& logical_path, size_t max);
bool write_file_bytes(const std::string& logical_path, std::string_view bytes, bool exclusive = false);

// A fresh unique name "<dir>/<prefix>XXXXXX" (letters and digits only, so no "-"), reserved by
// creating it; the caller may remove it once a name derived from it is made.
std::string fresh_temp_name(const std::string& logical_dir, const std::string& prefix);

// The recipient elements of a section, separated by "^|^". A last element without its separator is
// an element too: a list the front end did not close still loses no recipient.
std::vector<std::string> section_elements(std::string_view data);
// "__ALL__" (every contact) or "__GALL__" (every member of every group): as a section's whole data or
// as an element of its list (in a NAME list, in a pair's first place), the word means what it says
// and ends the request's recipients.
bool is_everyone_word(std::string_view element);
