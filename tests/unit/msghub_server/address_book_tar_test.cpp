// The address-book archive left for the next start: only regular files under AddressBook/ come
// out of it; absolute names, ".." components, links and other folders are refused; it is removed.
#include "msghub/server/address_book_tar.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <filesystem>

namespace {

// Builds small archives with libarchive and checks what unpack_address_book_tar lets out of them.
// A test lists its members, write_tar stores them in that order at the fixed place where the
// unpacker looks, and the returned number of files is compared with what then exists under the
// temp_root. The root must be made before either call. The name rule is also tested alone, without
// an archive, through address_book_member_allowed.
struct member {
    std::string name;
    std::string content;
    unsigned type = AE_IFREG;
    std::string link; // for symbolic and hard links
};

void write_tar(const std::string& path, const std::vector<member>& members)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    // ASSERT_EQ leaves the function with a plain return, so this helper has to return void.
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const member& m : members) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
        // A hard link has no file type of its own: it is a regular entry that carries a link
        // target and no data.
        if (m.type == AE_IFREG && !m.link.empty()) archive_entry_set_hardlink(e, m.link.c_str());
        // The header announces how many bytes follow, so the size must be 0 for members whose
        // content is not written.
        archive_entry_set_size(e, m.type == AE_IFREG && m.link.empty() ? static_cast<la_int64_t>(m.content.size()) : 0);
        archive_write_header(a, e);
        if (m.type == AE_IFREG && m.link.empty()) archive_write_data(a, m.content.data(), m.content.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

TEST(AddressBookTar, OnlyRegularFilesUnderTheBook)
{
    temp_root root;
    // With the folder gone, the test also shows that unpacking creates AddressBook and its groups
    // folder.
    std::filesystem::remove_all(root.path("/var/AddressBook"));
    write_tar(root.path("/var/AddressBook.tar"), {
                                                     {"AddressBook", "", AE_IFDIR, ""},
                                                     {"AddressBook/Address_Book", "alice,+1555\n", AE_IFREG, ""},
                                                     {"./AddressBook/groups/friends", "g\n", AE_IFREG, ""},
                                                     {"/etc/evil", "x", AE_IFREG, ""},
                                                     {"AddressBook/../escaped", "x", AE_IFREG, ""},
                                                     {"AddressBook/link", "", AE_IFLNK, "/etc/passwd"},
                                                     {"AddressBook/hard", "", AE_IFREG, "AddressBook/Address_Book"},
                                                     {"Other/file", "x", AE_IFREG, ""},
                                                 });
    // Two of the eight members come out: Address_Book and groups/friends, whose leading "./" is
    // accepted. The folder entry is not counted.
    EXPECT_EQ(unpack_address_book_tar(), 2);
    EXPECT_EQ(root.read_file("/var/AddressBook/Address_Book"), "alice,+1555\n");
    EXPECT_EQ(root.read_file("/var/AddressBook/groups/friends"), "g\n");
    // This is where "AddressBook/../escaped" would land if the ".." were followed.
    EXPECT_FALSE(root.exists("/var/escaped"));
    // Here the absolute name would end up if only its leading slash were dropped.
    EXPECT_FALSE(root.exists("/var/etc/evil"));
    // is_symlink looks at the link itself, so it would notice one whatever its target is.
    EXPECT_FALSE(std::filesystem::is_symlink(root.path("/var/AddressBook/link")));
    EXPECT_FALSE(root.exists("/var/AddressBook/hard"));
    EXPECT_FALSE(root.exists("/var/Other"));
    EXPECT_FALSE(root.exists("/var/AddressBook.tar"));
}

TEST(AddressBookTar, MissingOrBrokenArchive)
{
    temp_root root;
    // A missing archive is an ordinary start and counts as no files.
    EXPECT_EQ(unpack_address_book_tar(), 0);
    root.write_file("/var/AddressBook.tar", "not an archive at all");
    EXPECT_EQ(unpack_address_book_tar(), 0);
    EXPECT_FALSE(root.exists("/var/AddressBook.tar")) << "removed whatever it held";
}

TEST(AddressBookTar, ExistingLinkIsNotFollowed)
{
    temp_root root;
    root.write_file("/outside", "keep");
    // The link sits exactly where the member would be written, so opening that path normally would
    // overwrite the file outside the book.
    std::filesystem::create_symlink(root.path("/outside"), root.path("/var/AddressBook/Address_Book"));
    write_tar(root.path("/var/AddressBook.tar"), {{"AddressBook/Address_Book", "new", AE_IFREG, ""}});
    EXPECT_EQ(unpack_address_book_tar(), 0);
    EXPECT_EQ(root.read_file("/outside"), "keep");
}

TEST(AddressBookTar, MemberNames)
{
    // One leading "./" is allowed, but empty, "." or ".." components further on are not.
    // "AddressBookX/a" shows that the whole first component must agree, and the bare folder name
    // is refused because no file follows it.
    const std::pair<const char*, bool> cases[] = {
        {"AddressBook/a", true},   {"./AddressBook/a/b", true},
        {"AddressBook", false},    {"AddressBook/", false},
        {"/AddressBook/a", false}, {"AddressBook/../a", false},
        {"AddressBook//a", false}, {"AddressBook/./a", false},
        {"AddressBookX/a", false}, {"", false},
    };
    for (auto [name, allowed] : cases)
        EXPECT_EQ(address_book_member_allowed(name), allowed) << name;
}

} // namespace
