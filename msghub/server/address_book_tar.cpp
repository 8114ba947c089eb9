// Owns unpacking the address-book archive (see address_book_tar.h).
#include "msghub/server/address_book_tar.h"

#include "common/instance.h"
#include "common/log.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* archive_path = "/var/AddressBook.tar";

// Drops each leading "./", so "././AddressBook/a" becomes "AddressBook/a"; the name check and the
// extraction both use this form.
std::string strip_dot_slash(std::string name)
{
    while (name.starts_with("./"))
        name.erase(0, 2);
    return name;
}

// Splits at each slash and keeps empty parts, which lets the name check see them: "AddressBook//a"
// gives "AddressBook", "", "a".
std::vector<std::string> components(const std::string& name)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // The bound includes the size itself, so a trailing slash yields a last empty part and an
    // empty name yields one empty part.
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        parts.push_back(name.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// Creates the directories between /var and the file, refusing any that is not a real directory.
bool make_parents(const std::string& name)
{
    std::vector<std::string> parts = components(name);
    std::string path = instance_path("/var");
    // The last part is the file itself and is left out: for "AddressBook/x/a" this makes
    // AddressBook, then AddressBook/x.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        path += "/" + parts[i];
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        struct stat st;
        // EEXIST also comes back for a file or a link of that name; lstat does not follow a link,
        // so a link to a directory is refused too.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// Expects a name that address_book_member_allowed has accepted, and the archive positioned on that
// member's data.
bool extract_member(struct archive* a, const std::string& name)
{
    if (!make_parents(name)) return false;
    std::string path = instance_path("/var/" + name);
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link; an existing
    // regular file is overwritten.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const void* block;
    size_t size;
    la_int64_t offset;
    bool ok = true;
    int rc;
    // Each block carries its own offset, as a sparse member may leave gaps. A failed write is
    // remembered while reading goes on.
    while ((rc = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK)
        if (pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) ok = false;
    close(fd);
    // Only ARCHIVE_EOF means that the member's data was read to its end.
    return ok && rc == ARCHIVE_EOF;
}

int extract_all(struct archive* a)
{
    int written = 0;
    struct archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        std::string name = strip_dot_slash(raw ? raw : "");
        bool regular = archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry) &&
                       !archive_entry_symlink(entry);
        // Directory entries are passed over silently, since make_parents creates what a file
        // needs.
        if (archive_entry_filetype(entry) == AE_IFDIR) continue;
        if (!regular || !address_book_member_allowed(name)) {
            DLOG(3, "Address book archive: member refused: [%s]", raw ? raw : "");
            continue;
        }
        if (extract_member(a, name))
            ++written;
        else
            DLOG(3, "Address book archive: cannot write [%s]", name.c_str());
    }
    return written;
}

} // namespace

bool address_book_member_allowed(const std::string& raw)
{
    std::string name = strip_dot_slash(raw);
    if (name.empty() || name[0] == '/') return false;
    std::vector<std::string> parts = components(name);
    // At least two parts are needed, so the bare name "AddressBook" is refused.
    if (parts.size() < 2 || parts[0] != "AddressBook") return false;
    for (const std::string& p : parts)
        if (p.empty() || p == "." || p == "..") return false;
    return true;
}

int unpack_address_book_tar()
{
    std::string path = instance_path(archive_path);
    if (access(path.c_str(), F_OK) != 0) return 0;
    struct archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_tar(a);
    int written = 0;
    if (archive_read_open_filename(a, path.c_str(), 10240) == ARCHIVE_OK)
        written = extract_all(a);
    else
        DLOG(3, "Address book archive cannot be read: %s", archive_error_string(a));
    archive_read_free(a);
    // The archive goes even when it could not be read or some members failed, so the next start
    // does not unpack it again.
    unlink(path.c_str());
    DLOG(4, "Address book archive: %d files unpacked", written);
    return written;
}
