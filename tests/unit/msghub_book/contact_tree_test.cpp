// The contact index's tree: the splits of insertion, the removals and merges of deletion, and the
// rules the tree keeps after each of them.
#include "msghub/book/contact_index.h"

#include "book_test_helpers.h"
#include "index_checker.h"

#include <gtest/gtest.h>

namespace {

// "+key/other" inserts, "-key/other" deletes the pair, "~key" deletes the key; other defaults to "1".
void run_op(address_book& ab, const std::string& op)
{
    // Without a slash the position is npos and substr takes the whole body as the key. "+/2" has
    // its slash first, so it inserts the empty key with other "2".
    std::string body = op.substr(1);
    size_t slash = body.find('/');
    std::string key = body.substr(0, slash), other = slash == std::string::npos ? "1" : body.substr(slash + 1);
    // ab_insert takes the key first in both modes, but ab_delete takes the name first. In number
    // mode "-4918/b" therefore has to become ab_delete(ab, "b", "4918").
    bool by_number = ab.ab_key_mode == ab_number_mode;
    switch (op[0]) {
    case '+':
        ASSERT_NE(ab_insert(ab, key, other, ""), nullptr) << op;
        break;
    case '-':
        ASSERT_EQ(by_number ? ab_delete(ab, other, key) : ab_delete(ab, key, other), 1) << op;
        break;
    case '~':
        ASSERT_EQ(ab_delete_key(ab, key), 1) << op;
        break;
    }
}

TEST(ContactTree, SplitsOnInsertAndMergesOnlyANodeThatLostItsLastContact)
{
    struct shape_case {
        int mode;
        std::vector<std::string> ops;
        std::string shape;
    };
    // The longest case, traced: Amy and Anna split at "A", and Anne splits "nna" into nn(a* e*).
    // Deleting ANNE leaves nn(a*), because nn held no contact to lose. Bo then gets the child "b",
    // and deleting bo takes its last contact, so it merges with that child into Bob*.
    const std::vector<shape_case> cases = {
        {ab_name_mode, {"+Anna", "+Anne"}, "Ann(a* e*)"},
        {ab_name_mode, {"+Anne", "+Anna"}, "Ann(a* e*)"},
        // A branch node that keeps one child is not merged with it.
        {ab_name_mode, {"+Anna", "+Anne", "-Anna"}, "Ann(e*)"},
        {ab_name_mode, {"+Ann", "+Anne", "-Ann"}, "Anne*"},
        {ab_name_mode, {"+Anna", "+Ann"}, "Ann*(a*)"},
        {ab_name_mode, {"+Anna", "+ANN/2", "+ann/3"}, "Ann*2(a*)"},
        {ab_name_mode, {"+Anna", "+Ann", "+Anne", "-Anne", "-Anna"}, "Ann*"},
        {ab_name_mode, {"+Anne", "+Anna", "+Ann", "-Anne", "-Ann"}, "Anna*"},
        // A branch node left without children goes, whether or not it has siblings.
        {ab_name_mode, {"+Anna", "+Anne", "+Bob", "-Anna", "-Anne"}, "Bob*"},
        {ab_name_mode, {"+Bob", "+anna", "+Anna/2", "+Ann"}, "ann*(a*2) Bob*"},
        {ab_name_mode, {"+Amy", "+Anna", "+Anne", "~ANNE", "+Bo", "+Bob", "~bo"}, "A(my* nn(a*)) Bob*"},
        {ab_name_mode, {"+ab", "+abc", "+abd", "~ab"}, "ab(c* d*)"},
        {ab_name_mode, {"+", "+a", "+/2"}, "*2 a*"},
        {ab_number_mode, {"+4917/a", "+4918/b", "+491/c", "+49/d"}, "49*(1*(7* 8*))"},
        {ab_number_mode, {"+4917/a", "+4918/b", "-4918/b"}, "491(7*)"},
    };
    for (const auto& c : cases) {
        address_book ab;
        ab_set_key_mode(ab, c.mode);
        // The rules are checked after each step, so a failure names the operation that broke the
        // tree and not just the final shape.
        for (const auto& op : c.ops) {
            run_op(ab, op);
            ASSERT_EQ(index_violation(ab), "") << op;
        }
        EXPECT_EQ(index_shape(ab), c.shape) << ::testing::PrintToString(c.ops);
    }
}

TEST(ContactTree, DeletingEverythingLeavesTheRootAlone)
{
    address_book ab;
    // The keys nest ("Ann" in "Anna" in "Annabel") and include the empty one. Deleting in this
    // same order takes the contacts of inner nodes while their children still exist, so removals
    // and merges both occur on the way down to nothing.
    const std::vector<std::string> keys = {"Ann", "Anna", "Anne", "Annabel", "Bob", "bobby", "", "B"};
    for (const auto& k : keys)
        run_op(ab, "+" + k);
    for (const auto& k : keys) {
        run_op(ab, "-" + k);
        ASSERT_EQ(index_violation(ab), "") << k;
    }
    EXPECT_TRUE(ab.index.empty());
    EXPECT_EQ(ab.ab_contact_count, 0);
}

TEST(ContactTree, DeletionsMayBeGivenTheContactsOwnFields)
{
    address_book ab;
    // Names and numbers are longer than the buffer a std::string usually keeps inside itself, so
    // their text sits on the heap and is freed with the contact. A deletion that read its
    // arguments after freeing the contact would then show up under a memory checker.
    for (const char* k : {"Annabel Lee of the long name", "Annabel Leeds of the long name", "Bob"})
        run_op(ab, std::string("+") + k + "/+100000000000000000000");
    const ab_contact* c = ab_find(ab, "Annabel Lee of the long name")->contacts.front().get();
    EXPECT_EQ(ab_delete(ab, c->key, c->other), 1);
    // The first contact is gone and c dangles, so it is looked up afresh before its key is passed
    // by reference to the next deletion.
    c = ab_find(ab, "Annabel Leeds of the long name")->contacts.front().get();
    EXPECT_EQ(ab_delete_key(ab, c->key), 1);
    EXPECT_EQ(index_shape(ab), "Bob*");
    EXPECT_EQ(index_violation(ab), "");
}

} // namespace
