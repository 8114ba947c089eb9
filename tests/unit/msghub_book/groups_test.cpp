// Groups: name order and uniqueness, members in walk order whatever path adds them, renames and the
// trigger hook, deletions and the group listings.
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include "book_test_helpers.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// ab_insert returns the node of the key, which may hold several contacts, so the new one is picked
// out by its number. This works for books in name mode, where the name is the key.
ab_contact* add_contact(address_book& ab, const std::string& name, const std::string& number)
{
    return ab_find_other(ab_insert(ab, name, number, ""), number);
}

// Names come in the order the book stores its groups, so comparing the result also checks the
// sorting.
std::vector<std::string> group_names(const address_book& ab)
{
    std::vector<std::string> names;
    for (const auto& g : ab.groups)
        names.push_back(g->name);
    return names;
}

TEST(Groups, KeepNameOrderAndRefuseTakenNames)
{
    address_book ab;
    for (const char* name : {"zeta", "Alpha", "beta"})
        ASSERT_NE(group_add(ab, name), nullptr);
    EXPECT_EQ(group_names(ab), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    // The first two are taken once case is ignored. The empty name belongs to no group but is
    // refused with the same status text.
    for (const char* name : {"ZETA", "alpha", ""}) {
        // Overwrites the status before each call, so a text left by the previous refusal cannot
        // make the check pass.
        ab.ab_status = "before";
        EXPECT_EQ(group_add(ab, name), nullptr) << name;
        EXPECT_EQ(ab.ab_status, "ERROR:Group Already exists with the name") << name;
    }
    EXPECT_EQ(group_find(ab, "BETA"), ab.groups[1].get());
    EXPECT_EQ(ab.ab_status, "SUCCESS");
    EXPECT_EQ(group_find(ab, ""), nullptr);
    EXPECT_EQ(ab.ab_status, "ERROR:Search is Insucessfull");
}

TEST(Groups, TheFiftyFirstGroupIsRefusedWithoutAStatus)
{
    address_book ab;
    // Fills the book with g0 to g49, so the next add meets the limit. That refusal returns null
    // and leaves the status alone, so a caller cannot tell it from the status text.
    for (int i = 0; i < ab_max_groups; ++i)
        ASSERT_NE(group_add(ab, "g" + std::to_string(i)), nullptr);
    ab.ab_status = "untouched";
    EXPECT_EQ(group_add(ab, "one more"), nullptr);
    EXPECT_EQ(ab.ab_status, "untouched");
    // A rename still works with fifty groups.
    EXPECT_NE(group_rename(ab, "g7", "seven"), nullptr);
}

TEST(Groups, DeleteReportsEmptyListAndUnknownNames)
{
    address_book ab;
    // With no groups at all the status says the list is empty; once one exists, an unknown or
    // empty name gives the other text.
    EXPECT_EQ(group_delete(ab, "x"), 0);
    EXPECT_EQ(ab.ab_status, "ERROR:No elements are there in group");
    group_add(ab, "Family");
    for (const char* name : {"", "Friends"}) {
        EXPECT_EQ(group_delete(ab, name), 0);
        EXPECT_EQ(ab.ab_status, "ERROR:Element Not Found in the Group");
    }
    EXPECT_EQ(group_delete(ab, "FAMILY"), 1);
    EXPECT_EQ(ab.ab_status, "SUCCESS");
    EXPECT_EQ(ab_group_count(ab), 0);
}

TEST(Groups, MembersStayInWalkOrderWhateverPathAddsThem)
{
    address_book ab;
    // Contacts are created out of order, and two share the key "anna". Their order within it comes
    // from the number, which puts anna +0 before Anna +1.
    ab_contact* carl = add_contact(ab, "Carl", "+3");
    ab_contact* bob = add_contact(ab, "bob", "+2");
    ab_contact* anna = add_contact(ab, "Anna", "+1");
    add_contact(ab, "anna", "+0");
    ab_group* g = group_add(ab, "g");
    // Three routes that return 1 on success: by group pointer, by group name, and by appending.
    // The append comes last with Anna, who must still end up ahead of bob. Adding by key, below,
    // returns 0 on success and -1 for an unknown key.
    EXPECT_EQ(group_insert_member(ab, g, carl), 1);
    EXPECT_EQ(group_add_member(ab, "G", bob), 1);
    EXPECT_EQ(group_append_member(ab, g, anna), 1);
    EXPECT_EQ(group_add_contact_by_key(ab, "g", "ANNA"), 0); // the first contact of the key: anna +0
    EXPECT_EQ(group_add_contact_by_key(ab, "g", "nobody"), -1);
    EXPECT_EQ(group_members(ab)["g"], (std::vector<std::string>{"anna|+0", "Anna|+1", "bob|+2", "Carl|+3"}));

    ab_contact* bea = add_contact(ab, "Bea", "+9");
    // Bea does not inherit Carl's place at the end: she is put where her key sorts, between Anna
    // and bob.
    groups_replace_contact(ab, carl, bea);
    EXPECT_EQ(group_members(ab)["g"], (std::vector<std::string>{"anna|+0", "Anna|+1", "Bea|+9", "bob|+2"}));
}

TEST(Groups, AddAndRemoveMemberStatusTexts)
{
    address_book ab;
    ab_contact* anna = add_contact(ab, "Anna", "+1");
    ab_contact* bob = add_contact(ab, "Bob", "+2");
    ab_group* g = group_add(ab, "g");
    group_add_member(ab, "g", anna);
    using call = std::function<int()>;
    // The cases run in order on one book, and the last one removes the member that the first two
    // need to find. The two "already in" texts differ by one blank, depending on whether the group
    // is given by name or by pointer.
    const std::vector<std::tuple<const char*, call, int, const char*>> cases = {
        {"by name again", [&] { return group_add_member(ab, "g", anna); }, 0, "ERROR:Contact is already in the group"},
        {"in hand again", [&] { return group_insert_member(ab, g, anna); }, 0,
         "ERROR:Contact is already in  the group"},
        {"no contact", [&] { return group_add_member(ab, "g", nullptr); }, 0, "ERROR:Key Not Found"},
        {"no group", [&] { return group_add_member(ab, "h", bob); }, 0, "ERROR:Group name doesnot exist"},
        {"remove absent", [&] { return group_remove_member(ab, g, bob); }, 0, "ERROR:Key is not Present"},
        {"remove no group", [&] { return group_remove_member(ab, nullptr, anna); }, 0,
         "ERROR:Group name doesnot exist"},
        {"remove", [&] { return group_remove_member(ab, g, anna); }, 1, "SUCCESS"},
    };
    for (const auto& [what, fn, result, status] : cases) {
        // The call has to run before the status is read, since each one overwrites it.
        EXPECT_EQ(fn(), result) << what;
        EXPECT_EQ(ab.ab_status, status) << what;
    }
    EXPECT_EQ(g->member_count(), 0);
}

TEST(Groups, RenameKeepsMembersMovesTheGroupAndTellsTheHook)
{
    address_book ab;
    // Keeps each call of the hook, so the test can check how often it ran as well as what it was
    // told.
    std::vector<std::tuple<std::string, std::string, bool>> told;
    ab.on_group_changed = [&](const std::string& o, const std::string& n, bool remove) {
        told.emplace_back(o, n, remove);
    };
    ab_contact* anna = add_contact(ab, "Anna", "+1");
    ab_contact* bob = add_contact(ab, "Bob", "+2");
    group_add(ab, "alpha");
    group_add(ab, "Family");
    group_add_member(ab, "family", bob);
    group_add_member(ab, "family", anna);

    // The new name sorts ahead of "alpha", so the group has to move from second place to first and
    // take its members along.
    ab_group* renamed = group_rename(ab, "FAMILY", "aaa");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(ab.ab_status, "SUCCESS");
    EXPECT_EQ(group_names(ab), (std::vector<std::string>{"aaa", "alpha"}));
    EXPECT_EQ(group_members(ab)["aaa"], (std::vector<std::string>{"Anna|+1", "Bob|+2"}));
    ASSERT_EQ(told.size(), 1u);
    // The hook gets the old name as it was stored, "Family", not the "FAMILY" the caller typed.
    // The last value is false because this is a rename.
    EXPECT_EQ(told[0], std::make_tuple(std::string("Family"), std::string("aaa"), false));

    // "AAA" is the group's own name in another case and is refused too, so a rename cannot change
    // just the case of a name.
    for (const char* taken : {"ALPHA", "AAA", ""}) {
        EXPECT_EQ(group_rename(ab, "aaa", taken), nullptr) << taken;
        EXPECT_EQ(ab.ab_status, "ERROR:Group Already exists with the name");
    }
    // Still the one call from the successful rename: a refused rename must not reach the hook.
    EXPECT_EQ(told.size(), 1u);
    // This book has no hook set. Calling an empty std::function throws, so the rename has to test
    // for one first.
    address_book no_hook;
    group_add(no_hook, "x");
    EXPECT_NE(group_rename(no_hook, "x", "y"), nullptr);
}

TEST(Groups, NamePagesAreAlignedToTensAndMemberPagesHoldTen)
{
    address_book ab;
    // The leading zero makes name order match number order, so the group at position n is the one
    // numbered n.
    for (int i = 1; i <= 12; ++i)
        group_add(ab, "g" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    {
        captured_output out(ab);
        // Position 11 opens the second ten, which holds just two of the twelve groups.
        group_list_names(ab, 11);
        EXPECT_EQ(out.text(), "g11\ng12\n");
    }
    {
        captured_output out(ab);
        // A page ends at the next multiple of ten and not ten names after its start, so starting
        // at 5 gives the six names g05 to g10.
        group_list_names(ab, 5);
        EXPECT_EQ(out.text(), "g05\ng06\ng07\ng08\ng09\ng10\n");
    }
    // The names run from c10 to c21, all of two digits, so they sort in the order they are made.
    for (int i = 0; i < 12; ++i)
        ab_insert(ab, "c" + std::to_string(10 + i), "+1", "");
    ab_group* g = ab.groups[0].get();
    group_add_all_contacts(ab, g);
    captured_output out(ab);
    // Member pages count from the given start, so 11 skips c10 to c19 and leaves c20 and c21. Each
    // length is 3 + 3 + 3 + 2 + 3 + 0 + 3 = 17, counted from the separator after the digits.
    group_list_members(ab, g, 11);
    EXPECT_EQ(out.text(), "17^|^c20^|^+1^|^^|^17^|^c21^|^+1^|^^|^");
}

} // namespace
