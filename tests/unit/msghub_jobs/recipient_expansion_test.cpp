// Recipients expanded through the address book: numbers, names in both key modes, groups, "__ALL__"
// and "__GALL__", de-duplicated; and a binary request file turned into its job.
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/jobs/job_file.h"
#include "msghub/jobs/recipient_expansion.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

namespace {

// alice 111 and alice 333 share a name; friends = bob, carol; team = alice 111.
void fill_book(address_book& ab, int mode)
{
    // The mode is set before the first insert because it decides which value is the key: name mode
    // files a contact under its name, number mode under its number.
    ab_set_key_mode(ab, mode);
    const std::pair<const char*, const char*> contacts[] = {
        {"alice", "111"}, {"bob", "222"}, {"alice", "333"}, {"carol", "444"}};
    for (const auto& [name, number] : contacts)
        mode == ab_name_mode ? ab_insert(ab, name, number, "") : ab_insert(ab, number, name, "");
    // Finds the contact's node by whichever value is the key in this mode, then picks the other
    // value on that node. The second step matters in name mode, where the alice node holds both
    // 111 and 333 and the group must get just one of them.
    auto member = [&](const char* name, const char* number) {
        ab_node* node = ab_find(ab, mode == ab_name_mode ? name : number);
        return ab_find_other(node, mode == ab_name_mode ? number : name);
    };
    group_add(ab, "friends");
    group_add(ab, "team");
    group_add_member(ab, "friends", member("bob", "222"));
    group_add_member(ab, "friends", member("carol", "444"));
    group_add_member(ab, "team", member("alice", "111"));
}

using sections = std::optional<std::string>;

TEST(ExpandRecipients, SectionsGiveDistinctNumbersInBothKeyModes)
{
    // The expected numbers are compared as a vector, so their ascending order is checked as well
    // as the absence of duplicates.
    struct expansion_case {
        sections number, name, group;
        bool api;
        std::vector<std::string> numbers;
        bool unknown;
    };
    // In the first case 111 comes from both the number list and alice, yet appears once. The name
    // list's leading 0 yields no recipient, 666 is taken as a number although the book lacks it,
    // and word is dropped. With "__GALL__" as the number, alice's 333 is missing because the name
    // list is no longer read; 111 arrives through team. An unmatched name or group sets the
    // unknown flag only in the api cases, and the recipients that do resolve are still returned.
    const expansion_case cases[] = {
        {"555^|^111", "0^|^alice^|^666^|^word", "friends", false, {"111", "222", "333", "444", "555", "666"}, false},
        {"111^|^111", "0^|^alice", "team", true, {"111", "333"}, false},
        {"__ALL__", std::nullopt, "friends", true, {"111", "222", "333", "444"}, false},
        {std::nullopt, "0^|^bob", "__GALL__", false, {"111", "222", "444"}, false},
        {"__GALL__", "0^|^alice", std::nullopt, false, {"111", "222", "444"}, false},
        // The words inside a list, as the front end closes every list: what they say, not a group or
        // number of that name, and nothing after them is read.
        {std::nullopt, std::nullopt, "__GALL__^|^", true, {"111", "222", "444"}, false},
        {"555^|^__ALL__^|^", std::nullopt, "ghost^|^", true, {"111", "222", "333", "444", "555"}, false},
        {std::nullopt, "__ALL__^|^", "friends^|^", false, {"111", "222", "333", "444"}, false},
        {std::nullopt, "0^|^bob^|^__GALL__^|^", std::nullopt, true, {"111", "222", "444"}, false},
        {std::nullopt, "0^|^nobody", std::nullopt, true, {}, true},
        {std::nullopt, "0^|^nobody", std::nullopt, false, {}, false},
        {"777", std::nullopt, "ghost^|^friends", true, {"222", "444", "777"}, true},
        {"", "", "", true, {}, false},
    };
    // The same expectations run against both layouts of the book, so the key mode must not show in
    // these results.
    for (int mode : {ab_name_mode, ab_number_mode}) {
        address_book ab;
        fill_book(ab, mode);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            send_request r;
            r.number = c.number, r.name = c.name, r.group = c.group;
            request_expansion e = expand_recipients(ab, r, c.api);
            EXPECT_EQ(e.numbers, c.numbers) << "mode " << mode << " case " << i;
            EXPECT_EQ(e.unknown_recipient, c.unknown) << "mode " << mode << " case " << i;
        }
        // A name is a key only in name mode, where keys compare ignoring case; in number mode it is
        // matched exactly, as the book's listing by name matches it.
        send_request r;
        r.name = "0^|^ALICE";
        const std::vector<std::string> expected =
            mode == ab_name_mode ? std::vector<std::string>{"111", "333"} : std::vector<std::string>{};
        EXPECT_EQ(expand_recipients(ab, r, false).numbers, expected);
    }
}

TEST(ExpandGroupList, MembersOfTheNamedGroupsOnce)
{
    address_book ab;
    fill_book(ab, ab_name_mode);
    // The names are parted by "]|[" here, not by the "^|^" of request sections. FRIENDS matches
    // friends ignoring case and adds nothing new, 111 sorts ahead of the friends numbers although
    // team is named second, and an unknown group is skipped.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"friends]|[team]|[FRIENDS", {"111", "222", "444"}},
        {"ghost]|[team", {"111"}},
        {"", {}},
    };
    for (const auto& [groups, numbers] : cases)
        EXPECT_EQ(expand_group_list(ab, groups), numbers) << groups;
}

TEST(ExpandSendRequest, BinaryRequestBecomesTheJobFileAndIsDeleted)
{
    temp_root root;
    address_book ab;
    fill_book(ab, ab_name_mode);
    jobs_state state;
    job_peers peers;
    send_request r;
    r.user = "bob";
    r.text = "it's";
    r.number = "999";
    r.group = "friends";
    root.write_file("/tmp/req-0-3", request_binary_bytes(r));
    // The line still carries its newline, which must not become part of the path. The trailing
    // -0-3 of the request's name has to reappear at the end of the job file's name.
    expanded_request e = expand_send_request(ab, "send-sms /tmp/req-0-3\n", for_mlink, state, peers);
    ASSERT_TRUE(e.built);
    EXPECT_FALSE(e.api_job);
    EXPECT_TRUE(e.job_file_name.ends_with("-0-3")) << e.job_file_name;
    // 999 comes from the number section, 222 and 444 from friends; the job holds them merged in
    // ascending order, with the apostrophe in the text going through the same writer as the
    // expected bytes.
    EXPECT_EQ(root.read_file(e.job_file_name), job_file_bytes(0, "it's", {"222", "444", "999"}));
    EXPECT_FALSE(root.exists("/tmp/req-0-3"));
}

TEST(ExpandSendRequest, UnusableFilesBuildNothing)
{
    temp_root root;
    address_book ab;
    jobs_state state;
    job_peers peers;
    send_request r;
    r.number = "999";
    std::string good = request_binary_bytes(r);
    // What separates the outcomes is how far the request got: a file that was opened is deleted
    // even if its content cannot be used, while a refused path or name leaves the file in place.
    struct bad_case {
        const char* line;
        std::string bytes; // written at /tmp/b-0-1
        bool deleted;
    };
    const bad_case cases[] = {
        {"send-sms /tmp/b-0-1", "", true},
        {"send-sms /tmp/b-0-1", good.substr(0, good.size() - 1), true},
        {"send-sms /tmp/b-0-1", "user)|(0)|(2)|(hi)|(NUMBER:3:999", true}, // the text form, not converted
        {"send-sms /tmp/../tmp/b-0-1", good, false},
        {"send-sms /tmp/b-x-1", good, false},
        {"send-sms", good, false},
    };
    for (const auto& c : cases) {
        // Written anew each round, since earlier cases delete it. The existence check below looks
        // at this same path, whatever path the line names.
        root.write_file("/tmp/b-0-1", c.bytes);
        expanded_request e = expand_send_request(ab, c.line, for_mlink, state, peers);
        EXPECT_FALSE(e.built) << c.line;
        EXPECT_EQ(root.exists("/tmp/b-0-1"), !c.deleted) << c.line;
    }
}

} // namespace
