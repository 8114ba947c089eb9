// The contact index: ordering under both key modes, duplicates, the limit, deletions and listings.
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include "book_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A row for ab_insert in argument order: key is whichever field the mode sorts by and other is the
// second one. In name mode {"bob", "2"} is name then number; in number mode {"555", "bob"} is
// number then name.
struct contact_row {
    const char* key;
    const char* other;
};

// A failed ASSERT leaves just this helper, so the calling test still runs its own checks
// afterwards. The description is fixed to "d", which the expected text of the name and number
// listings relies on.
void insert_all(address_book& ab, const std::vector<contact_row>& rows)
{
    for (const auto& r : rows)
        ASSERT_NE(ab_insert(ab, r.key, r.other, "d"), nullptr) << r.key << " " << r.other;
}

TEST(ContactIndex, WalksInKeyOrderOfEachMode)
{
    // The walk strings are name first in both modes, while the rows are key first: in number mode
    // the row {"+49", "Zed"} is expected back as "Zed|+49".
    struct walk_case {
        int mode;
        std::vector<contact_row> rows;
        std::vector<std::string> walk;
    };
    const std::vector<walk_case> cases = {
        // Name mode: letters compare as lower case (so "_" sorts before them), a prefix comes before its
        // extensions, equal keys by number bytes.
        {ab_name_mode,
         {{"bob", "2"}, {"Anne", "9"}, {"anna", "5"}, {"Anna", "3"}, {"Ann", "7"}, {"_x", "1"}, {"Zed", "4"}},
         {"_x|1", "Ann|7", "Anna|3", "anna|5", "Anne|9", "bob|2", "Zed|4"}},
        // Number mode: bytes, so "+" before digits; names of one number in byte order, Bob before bob.
        {ab_number_mode,
         {{"555", "bob"}, {"555", "Bob"}, {"+49", "Zed"}, {"5551", "Ann"}, {"0171", "anna"}},
         {"Zed|+49", "anna|0171", "Bob|555", "bob|555", "Ann|5551"}},
    };
    for (const auto& c : cases) {
        address_book ab;
        ab_set_key_mode(ab, c.mode);
        insert_all(ab, c.rows);
        EXPECT_EQ(walk_pairs(ab), c.walk) << "mode " << c.mode;
        EXPECT_EQ(ab.ab_contact_count, static_cast<int>(c.rows.size()));
    }
}

TEST(ContactIndex, RefusesDuplicatesAndTheContactBeyondTheLimit)
{
    address_book ab;
    ASSERT_NE(ab_insert(ab, "anna", "+1", ""), nullptr);
    EXPECT_EQ(ab.ab_status, "SUCCESS");
    // Both halves of the pair have to match for a duplicate: the names are equal once case is
    // ignored and the number is the same. The differing description does not make it a new
    // contact.
    EXPECT_EQ(ab_insert(ab, "ANNA", "+1", "other case, same number"), nullptr);
    EXPECT_EQ(ab.ab_status, "ERROR:Duplicates exits already");
    EXPECT_EQ(ab.ab_contact_count, 1);

    // Starts at 1 because anna already holds one place, so ab_max_contacts - 1 further inserts
    // fill the book exactly. The keys differ, which lets them share the number "1".
    for (int i = 1; i < ab_max_contacts; ++i)
        ASSERT_NE(ab_insert(ab, "c" + std::to_string(i), "1", ""), nullptr);
    EXPECT_EQ(ab_insert(ab, "one more", "1", ""), nullptr);
    EXPECT_EQ(ab.ab_status, "Exceeded MAX Limit");
    EXPECT_EQ(ab.ab_contact_count, ab_max_contacts);
    // The refusal has to come before the index is changed, so the refused key must not be findable
    // afterwards.
    EXPECT_EQ(ab_find(ab, "one more"), nullptr);
}

TEST(ContactIndex, FindAndDeleteReportTheirOutcome)
{
    address_book ab;
    insert_all(ab, {{"Anna", "+1"}, {"anna", "+2"}, {"Bob", "+3"}});
    // "Anna" and "anna" are one key, so a single node holds both contacts. That is why a search
    // for "ANNA" yields a node in which "+2" is found, although that contact was spelled "anna".
    ab_node* node = ab_find(ab, "ANNA");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ab.ab_status, "SUCCESS");
    EXPECT_NE(ab_find_other(node, "+2"), nullptr);
    EXPECT_EQ(ab_find_other(node, "+3"), nullptr);
    // "Ann" is the beginning of a stored key but no contact has it as its whole key, so the search
    // has to fail.
    EXPECT_EQ(ab_find(ab, "Ann"), nullptr);
    EXPECT_EQ(ab.ab_status, "ERROR:Key Not Found");

    // A name that exists with another number is not the pair asked for.
    EXPECT_EQ(ab_delete(ab, "Bob", "+1"), 0);
    EXPECT_EQ(ab.ab_status, "ERROR:Element Not Found");
    EXPECT_EQ(ab_delete(ab, "anna", "+1"), 1); // the name compares ignoring case
    // The survivor keeps its own spelling: "Anna" with +1 was deleted through the argument "anna",
    // and the contact left under the shared key is still written "anna".
    EXPECT_EQ(walk_pairs(ab), (std::vector<std::string>{"anna|+2", "Bob|+3"}));
    EXPECT_EQ(ab_delete_key(ab, "nobody"), 0);
    EXPECT_EQ(ab.ab_status, "ERROR:Element Not Found");
    EXPECT_EQ(ab_delete_key(ab, "ANNA"), 1);
    EXPECT_EQ(ab_delete(ab, "Bob", "+3"), 1);
    EXPECT_EQ(ab.ab_contact_count, 0);
    EXPECT_TRUE(ab.index.empty());
}

TEST(ContactIndex, DeletingAContactTakesItOutOfEveryGroup)
{
    address_book ab;
    insert_all(ab, {{"Anna", "+1"}, {"Bob", "+2"}, {"Carl", "+3"}});
    // Both groups get all three contacts, so each deletion below has to reach more than one group.
    for (const char* name : {"one", "two"}) {
        ab_group* g = group_add(ab, name);
        group_add_all_contacts(ab, g);
    }
    // One contact goes by pair and the other by key, since both routes must clear the groups.
    // Members are pointers to contacts held by the index, and one left behind would dangle when
    // pair_of dereferences it.
    EXPECT_EQ(ab_delete(ab, "Bob", "+2"), 1);
    ASSERT_EQ(ab_delete_key(ab, "carl"), 1);
    for (const auto& g : ab.groups) {
        EXPECT_EQ(g->member_count(), 1);
        EXPECT_EQ(pair_of(ab, *g->members[0]), "Anna|+1");
    }
}

TEST(ContactIndex, PagesAreTenRecordsCountedAlongTheWalk)
{
    address_book ab;
    // Gives the 25 names "na" to "ny", which sort in the order they are made. Position 1 is
    // therefore "na", position 11 "nk" and position 21 "nu", and a page from 26 lies past the end
    // and writes nothing.
    for (int i = 0; i < 25; ++i)
        ab_insert(ab, "n" + std::string(1, static_cast<char>('a' + i)), "+1", "");
    struct page_case {
        int start;
        std::string first, last;
        int records;
    };
    for (const auto& c :
         std::vector<page_case>{{1, "na", "nj", 10}, {11, "nk", "nt", 10}, {21, "nu", "ny", 5}, {26, "", "", 0}}) {
        captured_output out(ab);
        // The position counter lives in the book and outlasts a call, so it goes back to 1 before
        // each page is counted along the walk.
        ab.ab_list_position = 1;
        ab_list_page(ab, c.start);
        std::string text = out.text();
        size_t records = 0;
        // Each contact has the number +1, so one number field between separators stands for one
        // record.
        for (size_t p = text.find("^|^+1^|^"); p != std::string::npos; p = text.find("^|^+1^|^", p + 1))
            ++records;
        EXPECT_EQ(static_cast<int>(records), c.records) << c.start;
        if (c.records == 0) continue;
        // Searching backwards from position 0 can match only at the start of the text. The 16
        // counts what follows the length digits: a separator (3), "na" (2), a separator (3), "+1"
        // (2), a separator (3), the empty description (0) and the last separator (3).
        EXPECT_EQ(text.rfind("16^|^" + c.first + "^|^+1^|^^|^", 0), 0u) << c.start;
        EXPECT_NE(text.find("^|^" + c.last + "^|^"), std::string::npos) << c.start;
    }
}

TEST(ContactIndex, RecordsCarryTheirLengthNameFirstInBothModes)
{
    for (int mode : {ab_name_mode, ab_number_mode}) {
        address_book ab;
        ab_set_key_mode(ab, mode);
        // The arguments swap because ab_insert takes the key first, yet both modes must write the
        // same record. Its length is 3 + 7 + 3 + 4 + 3 + 4 + 3 = 27.
        if (mode == ab_name_mode)
            ab_insert(ab, "Ann Lee", "+123", "desk");
        else
            ab_insert(ab, "+123", "Ann Lee", "desk");
        captured_output out(ab);
        ab_list_page(ab, 1);
        EXPECT_EQ(out.text(), "27^|^Ann Lee^|^+123^|^desk^|^");
    }
}

TEST(ContactIndex, PrefixListingPagesTheMatchesAndCountsThemOnTheFirstPage)
{
    address_book ab;
    // Spellings alternate between "an100" and "An101", and the search uses "aN", so the 25 matches
    // depend on case being ignored. "Amy" shares just the first letter and "a" is shorter than the
    // prefix, so neither may be listed.
    for (int i = 0; i < 25; ++i)
        ab_insert(ab, (i % 2 ? "An" : "an") + std::to_string(100 + i), "+1", "");
    insert_all(ab, {{"Amy", "+2"}, {"Bob", "+3"}, {"a", "+4"}});
    struct prefix_case {
        int start;
        int records;
        int position_after;
    };
    // The position after the call shows how far the matches were counted. From 1, ten are written
    // but all 25 are counted, giving 26. From 11, counting stops after the tenth record, at 21.
    // From 21, the five that remain bring it to 26.
    for (const auto& c : std::vector<prefix_case>{{1, 10, 26}, {11, 10, 21}, {21, 5, 26}}) {
        captured_output out(ab);
        ab.ab_list_position = 1;
        EXPECT_TRUE(ab_list_prefix(ab, "aN", c.start));
        std::string text = out.text();
        // The one "+" in each record is that of its number, so counting them counts the records.
        EXPECT_EQ(std::count(text.begin(), text.end(), '+'), c.records) << c.start;
        EXPECT_EQ(text.find("Amy"), std::string::npos);
        EXPECT_EQ(ab.ab_list_position, c.position_after) << c.start;
    }
    captured_output out(ab);
    EXPECT_FALSE(ab_list_prefix(ab, "zed", 1)); // no key begins with z
    EXPECT_TRUE(ab_list_prefix(ab, "bx", 1));   // a starting letter, but no match
    EXPECT_EQ(out.text(), "");
}

TEST(ContactIndex, ListsByNameAndByNumberPutTheSearchedFieldSecond)
{
    address_book ab;
    insert_all(ab, {{"Anna", "+1"}, {"Bob", "+1"}, {"Anna", "+2"}});
    captured_output out(ab);
    // The counter adds up over calls, so after this reset the two listings of two records each
    // leave it at 4.
    ab.ab_list_written = 0;
    EXPECT_EQ(ab_list_by_number(ab, "+1"), 2);
    EXPECT_EQ(ab_list_by_name(ab, "Anna"), 2);
    EXPECT_EQ(ab.ab_list_written, 4);
    EXPECT_EQ(out.text(), "Anna^|^+1^|^d^|^\nBob^|^+1^|^d^|^\n+1^|^Anna^|^d^|^\n+2^|^Anna^|^d^|^\n");
}

TEST(ContactIndex, AnEmptyKeyIsStoredFoundAndDeleted)
{
    address_book ab;
    // The empty key sorts before "Anna", and its contact appears as "|+1" in the walk. Deleting it
    // must leave the other contact in place.
    insert_all(ab, {{"", "+1"}, {"Anna", "+2"}});
    EXPECT_EQ(walk_pairs(ab), (std::vector<std::string>{"|+1", "Anna|+2"}));
    EXPECT_NE(ab_find(ab, ""), nullptr);
    EXPECT_EQ(ab_delete(ab, "", "+1"), 1);
    EXPECT_EQ(ab.ab_contact_count, 1);
}

} // namespace
