// The address book end to end, as an operator keeps it with smsctl: a CSV of 50 contacts imported with
// a column map (five of them share a number with another), two overlapping groups, sends to a group
// and to every contact reaching each distinct number once, and a saved book that comes back identical
// after msghub is stopped and started again.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace {

constexpr int contacts = 50;
constexpr int distinct_numbers = 45; // contacts 45 to 49 share the numbers of 0 to 4

std::string first_name(int k)
{
    return "First" + std::to_string(100 + k).substr(1);
}
std::string last_name(int k)
{
    return "Last" + std::to_string(100 + k).substr(1);
}
std::string number(int k)
{
    return "+155504" + std::to_string(1000 + k % distinct_numbers);
}

class E2eBook : public e2e_fixture {
  protected:
    // Columns: number, first name, last name, note; the map says where each field is.
    void import_book()
    {
        std::string csv = "Phone,First,Last,Note\n";
        for (int k = 0; k < contacts; ++k)
            csv += number(k) + "," + first_name(k) + "," + last_name(k) + ",\"note " + std::to_string(k) +
                   ", imported\"\n";
        std::string path = root.dir() + "/book.csv";
        root.write_file("/book.csv", csv);
        smsctl_ok({"import", path, "--map", "2,3,1,4"});
    }
    // A group with the contacts from..to (inclusive) and the extra ones.
    void make_group(const std::string& group, int from, int to, const std::vector<int>& extra = {})
    {
        std::vector<std::string> args{"groups", "add", group};
        auto add = [&](int k) {
            args.push_back(first_name(k) + " " + last_name(k));
            args.push_back(number(k));
        };
        for (int k = from; k <= to; ++k)
            add(k);
        for (int k : extra)
            add(k);
        smsctl_ok(args);
    }
    // Team: contacts 0-9 and 45-49 (ten numbers); Club: contacts 5-14.
    void make_groups()
    {
        make_group("Team", 0, 9, {45, 46, 47, 48, 49});
        make_group("Club", 5, 14);
    }
};

std::map<std::string, int> once_each(int from, int to)
{
    std::map<std::string, int> m;
    for (int k = from; k <= to; ++k)
        m[number(k)] = 1;
    return m;
}

TEST_F(E2eBook, ImportedContactsInGroupsAreSentToOncePerDistinctNumber)
{
    import_book();
    EXPECT_EQ(json_int_field(smsctl_ok({"--json", "contacts", "list"}), "total"), contacts);
    make_groups();

    send("Team news", {}, {"--group", "Team"});
    send("News for all", {}, {"--group", "Club", "--all"});
    // Jobs of one priority go out in order, so once this one is out the two before it have ended.
    send("Last one", {number(0)});
    ASSERT_TRUE(wait_until([&] { return !deliveries("Last one").empty(); }, limit * 2));

    EXPECT_EQ(deliveries("Team news"), once_each(0, 9));
    EXPECT_EQ(deliveries("News for all"), once_each(0, distinct_numbers - 1));
}

TEST_F(E2eBook, SavedBookAndGroupsComeBackIdenticalAfterARestart)
{
    import_book();
    make_groups();
    smsctl_ok({"save"});
    const std::vector<std::vector<std::string>> listings{{"--json", "contacts", "list"},
                                                         {"--json", "groups", "list"},
                                                         {"--json", "groups", "members", "Team"},
                                                         {"--json", "groups", "members", "Club"}};
    std::vector<std::string> before;
    for (const auto& l : listings)
        before.push_back(smsctl_ok(l));
    ASSERT_EQ(json_int_field(before[0], "total"), contacts);
    ASSERT_EQ(json_int_field(before[2], "total"), 15);

    restart_msghub();
    for (size_t k = 0; k < listings.size(); ++k)
        EXPECT_EQ(smsctl_ok(listings[k]), before[k]) << join(listings[k]);
}

} // namespace

namespace {

// An export imported into an empty book gives the same book; a second import adds nothing and says
// so; an import that would pass 20000 contacts changes nothing and says how many fit.
TEST_F(E2eBook, AnExportComesBackWholeAndAFullBookIsSaid)
{
    import_book();
    smsctl_ok({"contacts", "add", "Frank O'Neil", "+1 555 123 0033", "--description", "has, comma"});
    std::string before = smsctl_ok({"--json", "contacts", "list"});
    std::string exported = root.dir() + "/export.csv";
    smsctl_ok({"export", exported});
    std::string csv = read_whole_file(exported);
    EXPECT_NE(csv.find("\r\nFrank,O'Neil,\"has, comma\",+1 555 123 0033\r\n"), std::string::npos) << csv;

    // msghub saved the book; without its files it starts empty.
    restart_msghub([&] {
        for (const char* file : {"/var/AddressBook/Address_Book", "/var/AddressBook/groups"})
            unlink(root.path(file).c_str());
    });
    ASSERT_EQ(json_int_field(smsctl_ok({"--json", "contacts", "list"}), "total"), 0);
    std::string first = smsctl_ok({"import", exported});
    EXPECT_NE(first.find(": 51 added, 0 skipped"), std::string::npos) << first;
    EXPECT_EQ(smsctl_ok({"--json", "contacts", "list"}), before);
    std::string again = smsctl_ok({"--json", "import", exported});
    EXPECT_NE(again.find("\"added\":0,\"skipped\":0,\"duplicates\":51"), std::string::npos) << again;

    std::string big;
    for (int k = 0; k < 20000 - 51 + 1; ++k)
        big += "Bulk,C" + std::to_string(k) + ",+1556" + std::to_string(1000000 + k) + ",\n";
    root.write_file("/big.csv", big);
    // The file is checked line by line at the fixture's log level 5: give msghub time.
    program_result full = smsctl({"import", root.dir() + "/big.csv", "--timeout", "6000"});
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("the book holds 51 contacts and has room for 19949 more; the file would add 19950"),
              std::string::npos)
        << full.output;
    EXPECT_EQ(json_int_field(smsctl_ok({"--json", "contacts", "list"}), "total"), 51);
}

} // namespace

namespace {

// msghub adds the members it finds and answers one refusal for the rest: each member's fate is told.
TEST_F(E2eBook, PartialGroupChangesAreToldMemberByMember)
{
    import_book();
    make_group("Office", 0, 0);
    const std::string ann = first_name(1) + " " + last_name(1), first = first_name(0) + " " + last_name(0);
    program_result join = smsctl({"groups", "join", "Office", ann, number(1), "Nobody", "+15550000000", first, number(0)});
    EXPECT_EQ(join.status, 1) << join.output;
    EXPECT_NE(join.output.find("Added to Office: " + ann + " (" + number(1) + ")"), std::string::npos) << join.output;
    EXPECT_NE(join.output.find("Not in the address book: Nobody (+15550000000)"), std::string::npos) << join.output;
    EXPECT_NE(join.output.find("Already members: " + first), std::string::npos) << join.output;
    EXPECT_EQ(json_int_field(smsctl_ok({"--json", "groups", "members", "Office"}), "total"), 2);

    program_result leave = smsctl({"--json", "groups", "leave", "Office", ann, number(1), "Nobody", "+15550000000"});
    EXPECT_EQ(leave.status, 1) << leave.output;
    EXPECT_NE(leave.output.find("\"removed\":[{\"name\":\"" + ann + "\",\"number\":\"" + number(1) +
                                "\"}],\"not_members\":[{\"name\":\"Nobody\",\"number\":\"+15550000000\"}]"),
              std::string::npos)
        << leave.output;
    EXPECT_EQ(smsctl({"groups", "join", "NoSuchGroup", ann, number(1)}).status, 1);
    EXPECT_EQ(smsctl_ok({"groups", "join", "Office", ann, number(1)}).find("Added to Office"), 0u);
}

} // namespace
