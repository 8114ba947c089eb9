// The address book's files: memberships and bytes that survive any run of saves, loads and sorts in
// both key modes, the files' formats, the load's tolerance of odd lines, a save cut short at any step
// (one whole book after it, never two mixed), the sort's refusals (a sort that would merge contacts
// among them), the CSV export and the archive tool.
#include "msghub/book/address_book_files.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include "book_test_helpers.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/wait.h>

namespace {

using memberships = std::map<std::string, std::set<std::string>>;

memberships memberships_of(const address_book& ab)
{
    memberships out;
    for (const auto& [group, members] : group_members(ab))
        out[group] = {members.begin(), members.end()};
    return out;
}

// Every group lists its members in the order the index walks them.
void expect_walk_order(const address_book& ab, const std::string& step)
{
    std::vector<std::string> walk = walk_pairs(ab);
    for (const auto& [group, members] : group_members(ab)) {
        std::vector<size_t> at;
        for (const auto& m : members)
            at.push_back(std::find(walk.begin(), walk.end(), m) - walk.begin());
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && std::adjacent_find(at.begin(), at.end()) == at.end())
            << group << " after " << step;
    }
}

std::string saved_files(const temp_root& root)
{
    return root.read_file("/var/AddressBook/Address_Book") + "--groups--\n" +
           root.read_file("/var/AddressBook/groups") + "--mode--\n" + root.read_file("/var/AddressBook/sort_bootup");
}

// Names that differ in case and share prefixes, so that byte order and walk order disagree; anne and
// _x share a number, so number mode holds two contacts under one key.
const std::vector<std::pair<std::string, std::string>> people = {
    {"Carl", "+30"}, {"bob", "+20"}, {"Anna", "+10"}, {"ANNA", "+11"}, {"anne", "555"}, {"_x", "555"}, {"Zed", "+5"}};

// Groups filled in many orders (every rotation, each reversed too) through the three adding paths,
// and the group of "Carl" and "bob" alone.
void fill_book(address_book& ab)
{
    std::vector<ab_contact*> contacts;
    for (const auto& [name, number] : people)
        contacts.push_back(ab_find_other(ab_insert(ab, name, number, "d"), number));
    for (size_t r = 0; r < contacts.size(); ++r) {
        for (bool reversed : {false, true}) {
            std::vector<ab_contact*> order(contacts);
            std::rotate(order.begin(), order.begin() + r, order.end());
            if (reversed) std::reverse(order.begin(), order.end());
            order.resize(3 + r % 5);
            ab_group* g = group_add(ab, "G" + std::to_string(r) + (reversed ? "r" : "f"));
            for (size_t i = 0; i < order.size(); ++i) {
                if (i % 3 == 0)
                    group_add_member(ab, g->name, order[i]);
                else if (i % 3 == 1)
                    group_insert_member(ab, g, order[i]);
                else
                    group_append_member(ab, g, order[i]);
            }
        }
    }
    group_add(ab, "pair");
    group_add_member(ab, "pair", contacts[0]);
    group_add_member(ab, "pair", contacts[1]);
}

TEST(AddressBookFiles, MembershipsAndBytesSurviveSavesLoadsAndSorts)
{
    temp_root root;
    address_book ab;
    fill_book(ab);
    const memberships expected = memberships_of(ab);
    ASSERT_EQ(expected.at("pair"), (std::set<std::string>{"Carl|+30", "bob|+20"}));

    auto check = [&](const std::string& step) {
        EXPECT_EQ(memberships_of(ab), expected) << step;
        EXPECT_EQ(ab.ab_contact_count, static_cast<int>(people.size())) << step;
        expect_walk_order(ab, step);
    };
    std::map<int, std::string> first_save; // per key mode
    auto save_and_load = [&](const std::string& step) {
        ASSERT_EQ(ab_save(ab), "SUCCESS");
        std::string files = saved_files(root);
        ASSERT_EQ(ab_save(ab), "SUCCESS");
        EXPECT_EQ(saved_files(root), files) << "two saves without a change differ, " << step;
        auto [it, fresh] = first_save.emplace(ab.ab_key_mode, files);
        if (!fresh) {
            EXPECT_EQ(files, it->second) << "the book saved after " << step << " differs";
        }
        ab_load(ab);
        check("load after " + step);
    };
    save_and_load("start");
    save_and_load("one load");
    ASSERT_EQ(ab_sort(ab, "1"), "SUCCESS");
    EXPECT_EQ(ab.ab_key_mode, ab_number_mode);
    check("sort to number mode");
    save_and_load("sort to number mode");
    save_and_load("a load in number mode");
    ASSERT_EQ(ab_sort(ab, "0"), "SUCCESS");
    check("sort back to name mode");
    save_and_load("sort back to name mode");

    // A contact that a load put in its groups leaves every one of them when it is deleted.
    ASSERT_EQ(ab_delete(ab, "Carl", "+30"), 1);
    for (const auto& [group, members] : memberships_of(ab))
        EXPECT_EQ(members.count("Carl|+30"), 0u) << group;
    EXPECT_EQ(memberships_of(ab).at("pair"), (std::set<std::string>{"bob|+20"}));
}

TEST(AddressBookFiles, SaveWritesTheKeyFirstSortedByBytes)
{
    temp_root root;
    address_book ab;
    ab_insert(ab, "bob", "+2", "");
    ab_insert(ab, "Ann Lee", "+123", "desk");
    ab_insert(ab, "Carl", "+3", "x");
    group_add(ab, "zeta");
    group_add(ab, "Alpha");
    group_add(ab, "beta");
    ab_contact* ann = ab_find_other(ab_find(ab, "Ann Lee"), "+123");
    group_add_member(ab, "Alpha", ann);
    group_add_member(ab, "zeta", ann);
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    EXPECT_EQ(root.read_file("/var/AddressBook/Address_Book"),
              "Ann Lee^|^+123^|^desk^|^1,3,^|^\nCarl^|^+3^|^x^|^^|^\nbob^|^+2^|^^|^^|^\n");
    EXPECT_EQ(root.read_file("/var/AddressBook/groups"), "Alpha\nbeta\nzeta\n");
    EXPECT_EQ(root.read_file("/var/AddressBook/sort_bootup"), "0\n");

    ASSERT_EQ(ab_sort(ab, "1"), "SUCCESS");
    EXPECT_EQ(root.read_file("/var/AddressBook/sort_status"), "1\n");
    EXPECT_FALSE(root.exists("/var/AddressBook/Temp_Address_Book"));
    EXPECT_FALSE(root.exists("/var/AddressBook/temp_groups"));
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    EXPECT_EQ(root.read_file("/var/AddressBook/Address_Book"),
              "+123^|^Ann Lee^|^desk^|^1,3,^|^\n+2^|^bob^|^^|^^|^\n+3^|^Carl^|^x^|^^|^\n");
    EXPECT_EQ(root.read_file("/var/AddressBook/sort_bootup"), "1\n");

    // The next start loads in number mode and lists by number.
    address_book next;
    ab_load(next);
    EXPECT_EQ(next.ab_key_mode, ab_number_mode);
    EXPECT_EQ(root.read_file("/var/AddressBook/sort_status"), "1\n");
    EXPECT_EQ(walk_pairs(next), (std::vector<std::string>{"Ann Lee|+123", "bob|+2", "Carl|+3"}));
}

// Lines that agree in their first 16 bytes and beyond, bytes above 127, and a line that is the
// start of another: the file is in the byte order of the whole lines, whatever the walk order.
TEST(AddressBookFiles, SaveSortsLinesThatShareLongBeginningsByAllTheirBytes)
{
    temp_root root;
    address_book ab;
    const std::vector<std::pair<std::string, std::string>> contacts = {{"Maximilian Schneidmann", "+2"},
                                                                       {"maximilian Schneidmann", "+1"},
                                                                       {"Maximilian Schneidman", "+3"},
                                                                       {"Maximilian Schneidmann", "+10"},
                                                                       {"Maximilian Schneidmann-Lang", "+1"},
                                                                       {"M\xc3\xbcller", "+5"},
                                                                       {"Mu", "+6"},
                                                                       {"Maximilian Schneid", "+7"}};
    for (const auto& [name, number] : contacts)
        ASSERT_NE(ab_insert(ab, name, number, ""), nullptr) << name;
    group_add(ab, "g");
    group_add_member(ab, "g", ab_find_other(ab_find(ab, "Maximilian Schneidmann"), "+10"));
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    std::vector<std::string> lines;
    for (const auto& [name, number] : contacts)
        lines.push_back(name + "^|^" + number + "^|^^|^" + (number == "+10" ? "1," : "") + "^|^");
    std::sort(lines.begin(), lines.end());
    std::string expected;
    for (const auto& line : lines)
        expected += line + "\n";
    EXPECT_EQ(root.read_file("/var/AddressBook/Address_Book"), expected);
}

TEST(AddressBookFiles, ADescriptionOfSeveralLinesKeepsItsLinesAndGroups)
{
    temp_root root;
    address_book ab;
    group_add(ab, "g");
    ab_insert(ab, "Bob", "+2", "first line\nA second\n\nand a last");
    ab_insert(ab, "Bob", "+1", "");
    ab_insert(ab, "Al", "+3", "");
    for (const char* number : {"+1", "+2"})
        group_add_member(ab, "g", ab_find_other(ab_find(ab, "Bob"), number));
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    ab_load(ab);
    ab_contact* bob = ab_find_other(ab_find(ab, "Bob"), "+2");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->description, "first line\nA second\n\nand a last");
    EXPECT_EQ(ab.ab_contact_count, 3);
    EXPECT_EQ(group_members(ab)["g"], (std::vector<std::string>{"Bob|+1", "Bob|+2"}));
}

// A file far longer than one read, records of every length (descriptions of several lines among
// them) behind odd first lines of several lengths, so that reads end at many places inside lines and
// records, and a last line without its line feed: every record loads once, with its description and
// groups.
TEST(AddressBookFiles, ALongFileLoadsWholeWhereverItsReadsEnd)
{
    temp_root root;
    std::string records;
    for (int i = 0; i < 3000; ++i) {
        std::string description(static_cast<size_t>(i % 97), 'd');
        if (i % 5 == 0) description += "\nsecond line " + std::to_string(i) + "\nthird";
        std::string name = "name " + std::to_string(100000 + i);
        records += name + "^|^+" + std::to_string(i) + "^|^" + description + "^|^" + (i % 3 ? "" : "1,") + "^|^\n";
    }
    records += "last^|^+9^|^end^|^1,^|^";
    address_book from_text;
    group_add(from_text, "g");
    ab_load_contacts_text(from_text, records);
    for (size_t odd : {0, 5, 11, 19, 26, 38, 47, 63, 80, 101}) {
        address_book ab;
        root.write_file("/var/AddressBook/Address_Book", std::string(odd, 'x') + (odd ? "\n" : "") + records);
        root.write_file("/var/AddressBook/groups", "g\n");
        ASSERT_EQ(ab_load(ab), 3001) << odd;
        EXPECT_EQ(walk_pairs(ab), walk_pairs(from_text)) << odd;
        EXPECT_EQ(group_members(ab), group_members(from_text)) << odd;
        EXPECT_EQ(ab_find_other(ab_find(ab, "name 100005"), "+5")->description, "ddddd\nsecond line 5\nthird");
        EXPECT_EQ(group_members(ab).at("g").size(), 1001u);
    }
}

// Positions are read as numbers wherever a save or an older tool put blanks, signs or zeros.
TEST(AddressBookFiles, LoadReadsGroupPositionsAsNumbers)
{
    temp_root root;
    root.write_file("/var/AddressBook/groups", "one\ntwo\nthree\n");
    root.write_file("/var/AddressBook/Address_Book", "Ann^|^+1^|^^|^ 1,+3,-2,^|^\nBo^|^+2^|^^|^002,3x,,99,^|^\n");
    address_book ab;
    EXPECT_EQ(ab_load(ab), 2);
    EXPECT_EQ(group_members(ab), (std::map<std::string, std::vector<std::string>>{
                                     {"one", {"Ann|+1"}}, {"two", {"Bo|+2"}}, {"three", {"Ann|+1", "Bo|+2"}}}));
}

TEST(AddressBookFiles, LoadSkipsOddLinesAndKeepsTheSavedFiles)
{
    temp_root root;
    root.write_file("/var/AddressBook/groups", "one\n\ntwo\n");
    root.write_file("/var/AddressBook/Address_Book", "Ann^|^+1^|^d^|^2,7,x,0,2,^|^\n"
                                                     "\n"
                                                     "no fields at all\n"
                                                     "Bob^|^only one field\n"
                                                     "ann^|^+1^|^duplicate pair^|^1,^|^\n"
                                                     "Cy^|^+3^|^^|^1,^|^\n"
                                                     "Dee^|^+4^|^a file cut off here\n");
    root.write_file("/var/run/init_address_book", "");
    address_book ab;
    EXPECT_EQ(ab_load(ab), 2);
    EXPECT_EQ(walk_pairs(ab), (std::vector<std::string>{"Ann|+1", "Cy|+3"}));
    EXPECT_EQ(group_members(ab),
              (std::map<std::string, std::vector<std::string>>{{"one", {"Cy|+3"}}, {"two", {"Ann|+1"}}}));
    EXPECT_EQ(root.read_file("/var/AddressBook/sort_status"), "0\n");
    EXPECT_FALSE(root.exists("/var/run/init_address_book"));
    // The saved book stays until a newer save replaces it: a second start finds it again.
    for (const char* kept : {"/var/AddressBook/groups", "/var/AddressBook/Address_Book"})
        EXPECT_TRUE(root.exists(kept)) << kept;
    address_book again;
    EXPECT_EQ(ab_load(again), 2);

    // Without groups a save removes the groups file, and a load ignores the positions.
    groups_clear(ab);
    root.write_file("/var/AddressBook/groups", "stale\n");
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    EXPECT_FALSE(root.exists("/var/AddressBook/groups"));
    ab_load(ab);
    EXPECT_EQ(ab_group_count(ab), 0);
    EXPECT_EQ(ab.ab_contact_count, 2);
}

// A save stopped at any step leaves the previous book or the new one, whole: the three files of a
// save are written beside their names, marked complete, then moved over. The new book renames a group
// so that every position after it shifts and holds another key mode, so that contacts of one save
// read with the groups or the mode of the other would come out wrong.
TEST(AddressBookFiles, ASaveCutShortLeavesOneWholeBook)
{
    temp_root root;
    const std::string dir = "/var/AddressBook/";
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const char* f : {"Address_Book", "groups", "sort_bootup"})
            if (root.exists(dir + f)) files[f] = root.read_file(dir + f);
        return files;
    };
    address_book ab;
    for (int i = 0; i < 6; ++i)
        ab_insert(ab, "c" + std::to_string(i), "+" + std::to_string(i), "");
    for (const char* g : {"alpha", "beta", "gamma"})
        group_add(ab, g);
    for (int i = 0; i < 6; ++i)
        group_add_member(ab, ab.groups[i % 3]->name,
                         ab_find_other(ab_find(ab, "c" + std::to_string(i)), "+" + std::to_string(i)));
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    const auto old_files = snapshot();
    const auto old_members = memberships_of(ab);
    group_rename(ab, "alpha", "zulu");
    ab_delete(ab, "c5", "+5");
    ASSERT_EQ(ab_sort(ab, "1"), "SUCCESS");
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    const auto new_files = snapshot();
    const auto new_members = memberships_of(ab);
    ASSERT_NE(old_members, new_members);
    EXPECT_FALSE(root.exists(dir + "save_commit"));

    // Each case: the files of the new save already moved (the mark written), or one cut off (no mark).
    struct cut {
        const char* what;
        bool marked;
        std::vector<std::string> moved;
        bool expect_new;
        bool half = false; // the new contacts file cut off in the middle
    };
    const std::vector<cut> cuts = {
        {"a new file half written", false, {}, false, true},
        {"all new files written, no mark yet", false, {}, false},
        {"marked, nothing moved", true, {}, true},
        {"marked, the mode moved", true, {"sort_bootup"}, true},
        {"marked, between the two renames", true, {"sort_bootup", "Address_Book"}, true},
        {"marked, all moved, the mark left", true, {"sort_bootup", "Address_Book", "groups"}, true},
    };
    for (const cut& c : cuts) {
        for (const auto& [name, text] : old_files)
            root.write_file(dir + name, text);
        for (const auto& [name, text] : new_files) {
            bool moved = std::find(c.moved.begin(), c.moved.end(), name) != c.moved.end();
            std::string content = c.half && name == "Address_Book" ? text.substr(0, text.size() / 2) : text;
            root.write_file(dir + (moved ? name : name + "1"), content);
        }
        if (c.marked) root.write_file(dir + "save_commit", "");
        address_book loaded;
        ab_load(loaded);
        EXPECT_EQ(memberships_of(loaded), c.expect_new ? new_members : old_members) << c.what;
        EXPECT_EQ(loaded.ab_key_mode, c.expect_new ? ab_number_mode : ab_name_mode) << c.what;
        EXPECT_EQ(snapshot(), c.expect_new ? new_files : old_files) << c.what;
        for (const char* left : {"Address_Book1", "groups1", "sort_bootup1", "save_commit"})
            EXPECT_FALSE(root.exists(dir + left)) << c.what << ": " << left;
    }
}

TEST(AddressBookFiles, SortRefusesTheModeInForceAndUnknownModes)
{
    temp_root root;
    address_book ab;
    ab_insert(ab, "Ann", "+1", "");
    for (const char* mode : {"0", "2", "", "10"})
        EXPECT_EQ(ab_sort(ab, mode), "ERROR") << mode;
    EXPECT_EQ(ab.ab_key_mode, ab_name_mode);
    EXPECT_EQ(walk_pairs(ab), (std::vector<std::string>{"Ann|+1"}));
    EXPECT_FALSE(root.exists("/var/AddressBook/sort_status"));

    // A book that cannot be written out stays as it is, and so does the mode it names.
    std::filesystem::remove_all(root.path("/var/AddressBook"));
    root.write_file("/var/AddressBook", "a file where the directory belongs");
    EXPECT_EQ(ab_sort(ab, "1"), "ERROR");
    EXPECT_EQ(ab_save(ab), "ERROR");
    EXPECT_EQ(ab.ab_key_mode, ab_name_mode);
    EXPECT_EQ(ab.ab_contact_count, 1);
}

// In number mode "Bob" and "bob" with one number are two contacts; in name mode they would be one.
// The sort that would merge them is refused and changes nothing: not the book, its groups or mode,
// not sort_status, not the last save.
TEST(AddressBookFiles, ASortThatWouldMergeContactsIsRefused)
{
    temp_root root;
    address_book ab;
    root.write_file("/var/AddressBook/sort_bootup", "1\n");
    ab_load(ab);
    ASSERT_EQ(ab.ab_key_mode, ab_number_mode);
    ab_insert(ab, "+1", "Bob", "first");
    ab_insert(ab, "+1", "bob", "second");
    ab_insert(ab, "+2", "Carl", "");
    group_add(ab, "g");
    group_add_member(ab, "g", ab_find_other(ab_find(ab, "+1"), "bob"));
    ASSERT_EQ(ab_save(ab), "SUCCESS");
    const std::string saved = saved_files(root);
    const auto before = walk_pairs(ab);
    const auto members = memberships_of(ab);

    EXPECT_EQ(ab_sort(ab, "0"), ab_sort_merge_refused);
    EXPECT_EQ(ab.ab_status, ab_sort_merge_refused);
    EXPECT_EQ(ab.ab_key_mode, ab_number_mode);
    EXPECT_EQ(walk_pairs(ab), before);
    EXPECT_EQ(memberships_of(ab), members);
    EXPECT_EQ(root.read_file("/var/AddressBook/sort_status"), "1\n");
    EXPECT_EQ(saved_files(root), saved);
    EXPECT_FALSE(root.exists("/var/AddressBook/Temp_Address_Book"));

    // Once the two differ by more than case, the sort goes through and keeps both.
    ab_delete(ab, "bob", "+1");
    ab_insert(ab, "+1", "Bobby", "second");
    ASSERT_EQ(ab_sort(ab, "0"), "SUCCESS");
    EXPECT_EQ(walk_pairs(ab), (std::vector<std::string>{"Bob|+1", "Bobby|+1", "Carl|+2"}));
    EXPECT_EQ(saved_files(root), saved) << "a sort leaves the last save in place";
}

TEST(AddressBookFiles, ExportSplitsTheNameAndFlattensTheDescription)
{
    temp_root root;
    address_book ab;
    ab_insert(ab, "Mary Ann Smith", "+1", "two\r\nlines, one comma");
    ab_insert(ab, "Bob", "+2", std::string(250, 'x'));
    ab_export_csv(ab, "/var/run/QMX_Address_Book.csv");
    EXPECT_EQ(root.read_file("/var/run/QMX_Address_Book.csv"), "Firstname,Lastname,Description,Phone-Number\r\n"
                                                               "Bob,," +
                                                                   std::string(199, 'x') +
                                                                   ",+2\r\n"
                                                                   "Mary,Ann Smith,\"two  lines, one comma\",+1\r\n");
}

TEST(AddressBookFiles, TheArchiveToolIsStartedWhenPresent)
{
    temp_root root;
    EXPECT_EQ(start_address_book_tar(), -1);
    std::filesystem::create_directories(root.path("/sbin"));
    std::filesystem::copy_file("/bin/true", root.path("/sbin/create_address_book_tar"));
    pid_t pid = start_address_book_tar();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
