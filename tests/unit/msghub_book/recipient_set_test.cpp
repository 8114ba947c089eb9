// The recipient set: distinct numbers from every source, the limit, and the job-file records.
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/book/recipient_set.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// Exercises a recipient_set by its return values, its iteration order and its internal tree.
// `numbers` copies the iteration into a vector, so comparisons cover order as well as content.
// tree_violation walks the nodes themselves, which a correct listing could not vouch for. The last
// test applies both after every insertion, with a std::set as the reference.
std::vector<std::string> numbers(const recipient_set& set)
{
    return {set.numbers.begin(), set.numbers.end()};
}

TEST(RecipientSet, GathersEachNumberOnceFromEverySource)
{
    temp_root root;
    address_book ab;
    ab_insert(ab, "Anna", "+1", "");
    ab_insert(ab, "anna", "+2", "");
    ab_insert(ab, "Bob", "+3", "");
    ab_insert(ab, "Carl", "+1", "");
    group_add_member(ab, group_add(ab, "g")->name, ab_find_other(ab_find(ab, "Bob"), "+3"));
    root.write_file("/var/run/numbers", "+4\n+3\n\n+5\n");

    recipient_set set;
    // The key matches whatever its case, so both "Anna" and "anna" contribute: +1 and +2.
    recipient_set_add_key(ab, set, "ANNA");
    EXPECT_EQ(numbers(set), (std::vector<std::string>{"+1", "+2"}));
    recipient_set_add_group(ab, set, "G");
    recipient_set_add_group(ab, set, "no such group");
    recipient_set_add_all_groups(ab, set);
    recipient_set_add_all(ab, set);
    // Of the four lines, +3 is already held and the blank one adds nothing, so +4 and +5 are new
    // and the count goes from 3 to 5. The file is gone afterwards.
    recipient_set_add_file(set, "/var/run/numbers");
    EXPECT_FALSE(root.exists("/var/run/numbers"));
    EXPECT_FALSE(recipient_set_add(set, "+5", false));
    EXPECT_EQ(numbers(set), (std::vector<std::string>{"+1", "+2", "+3", "+4", "+5"}));
    EXPECT_EQ(set.recipient_count, 5);
}

TEST(RecipientSet, TheLimitHoldsUnlessUnlimited)
{
    recipient_set set;
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(recipient_set_add(set, std::to_string(100000 + i), false));
    EXPECT_FALSE(recipient_set_add(set, "+1", false));
    // The last argument lifts the limit: the same number refused at 20000 is accepted as the
    // 20001st.
    EXPECT_TRUE(recipient_set_add(set, "+1", true));
    EXPECT_EQ(set.recipient_count, 20001);
    recipient_set_free(set);
    EXPECT_EQ(set.recipient_count, 0);
    EXPECT_TRUE(set.numbers.empty());
}

TEST(RecipientSet, WritesFixedRecordsOfFiftyOneBytes)
{
    recipient_set set;
    recipient_set_add(set, "+49171", false);
    recipient_set_add(set, std::string(60, '9'), false);
    char* buf = nullptr;
    size_t len = 0;
    // The stream settles `buf` and `len` at fclose, so they are read after it. The string is built
    // with the length because the records contain NUL bytes.
    std::FILE* f = open_memstream(&buf, &len);
    EXPECT_EQ(recipient_set_write(set, f), 2);
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    ASSERT_EQ(out.size(), 102u);
    EXPECT_EQ(out.substr(0, 51), std::string("+49171") + std::string(45, '\0'));
    // Sixty digits are cut to 50, which leaves room for the closing NUL in the 51 bytes.
    EXPECT_EQ(out.substr(51), std::string(50, '9') + '\0');
}

// "" when every level of the set's tree is in ascending order of distinct first bytes, no fragment
// is empty, every node holds a number or has children, and each number is the path to its node.
std::string tree_violation(const recipient_node* node, const std::string& above)
{
    for (const recipient_node* previous = nullptr; node; previous = node, node = node->sibling.get()) {
        std::string full = above + node->fragment;
        if (node->fragment.empty()) return "empty fragment below \"" + above + "\"";
        // Bytes compare as unsigned, the order std::string uses. Equality fails too, so two
        // siblings cannot share a first byte.
        if (previous &&
            static_cast<unsigned char>(previous->fragment[0]) >= static_cast<unsigned char>(node->fragment[0]))
            return "level out of order at \"" + full + "\"";
        if (!node->value && !node->child) return "empty leaf \"" + full + "\"";
        if (node->value && *node->value != full) return "\"" + *node->value + "\" held at \"" + full + "\"";
        std::string below = tree_violation(node->child.get(), full);
        if (!below.empty()) return below;
    }
    return "";
}

TEST(RecipientSet, AgreesWithASortedSetAfterEveryAddition)
{
    // The parts overlap on purpose: "17" then "1" spells the same number as "171", which yields
    // duplicates, shared prefixes and numbers that are prefixes of others.
    static const char* const parts[] = {"+49", "17", "1", "0", "9", "+", "171"};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        recipient_set set;
        std::set<std::string> reference;
        for (int i = 0; i < 800; ++i) {
            std::string number;
            for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n)
                number += parts[rng() % 7];
            ASSERT_EQ(recipient_set_add(set, number, true), reference.insert(number).second) << number;
            ASSERT_EQ(tree_violation(set.numbers.root.sibling.get(), ""), "") << "after " << number;
            ASSERT_EQ(numbers(set), std::vector<std::string>(reference.begin(), reference.end()));
            ASSERT_EQ(set.recipient_count, static_cast<int>(reference.size()));
        }
    }
}

} // namespace
