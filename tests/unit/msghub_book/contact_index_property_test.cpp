// The contact index against a plain sorted reference: random insertions and deletions of keys with
// mixed case, shared prefixes and empty descriptions; after every step the tree keeps its rules and
// agrees with the reference on walk order, count, every lookup, a page and a prefix listing.
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include "book_test_helpers.h"
#include "index_checker.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

struct entry {
    std::string other, description;
    bool grouped; // a member of the model's one group
};

// Key -> contact, keys in the index's order, the others of one key in ascending byte order.
using reference = std::multimap<std::string, entry, ab_key_less>;

// The same random steps go to the book and to a sorted multimap, and the two are then compared.
// The ordering of ref is fixed when it is built, so the key mode must stay the same for the life
// of a model.
struct model {
    address_book ab;
    reference ref;
    std::mt19937 rng;

    model(int mode, unsigned seed) : ref(ab_key_less{mode}), rng(seed)
    {
        ab_set_key_mode(ab, mode);
        group_add(ab, "some");
    }

    // Gives 0 to n - 1. n must be above zero, so callers test for an empty reference or add to its
    // size first.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    // Joins zero to three parts, so the empty key occurs too. The parts are few and overlap to
    // make keys collide: "An" then "n" spells the same key as "Ann".
    std::string key()
    {
        static const char* const name_parts[] = {"An", "an", "AN", "n", "Ann", "e", "a", "Bo", "b", "_"};
        static const char* const number_parts[] = {"+49", "17", "1", "0", "+", "9"};
        bool names = ab.ab_key_mode == ab_name_mode;
        std::string k;
        for (int i = pick(4); i > 0; --i)
            k += names ? name_parts[pick(10)] : number_parts[pick(6)];
        return k;
    }

    std::string other() { return std::string(1 + pick(2), "1a+A"[pick(4)]); }

    // Keys match by the index's ordering, the other field byte for byte.
    reference::iterator find_pair(const std::string& k, const std::string& o)
    {
        auto [first, last] = ref.equal_range(k);
        for (; first != last; ++first)
            if (first->second.other == o) return first;
        return ref.end();
    }

    void insert()
    {
        std::string k = key(), o = other();
        bool fresh = find_pair(k, o) == ref.end();
        std::string d = pick(2) ? "" : "desc";
        ab_node* node = ab_insert(ab, k, o, d);
        // A null node is expected exactly when the pair is already there, and the reference then
        // stays unchanged.
        ASSERT_EQ(node != nullptr, fresh) << k << "/" << o;
        if (!fresh) return;
        // The multimap orders by key alone, so the place among equal keys has to be found by hand.
        // With others "1" and "aa" present, a new "a" stops at "aa", and the hint puts it just
        // before; a plain emplace would put it last.
        auto [first, last] = ref.equal_range(k);
        while (first != last && first->second.other < o)
            ++first;
        bool grouped = pick(2);
        ref.emplace_hint(first, k, entry{o, d, grouped});
        ab_contact* c = ab_find_other(node, o);
        ASSERT_NE(c, nullptr);
        if (grouped) {
            ASSERT_EQ(group_insert_member(ab, ab.groups.front().get(), c), 1);
        }
    }

    void erase_pair()
    {
        std::string k = key(), o = other();
        if (!ref.empty() && pick(3)) { // mostly a pair that is there, in another case of the key
            auto it = std::next(ref.begin(), pick(static_cast<int>(ref.size())));
            k = it->first;
            for (char& ch : k)
                if (pick(2)) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            o = it->second.other;
        }
        auto it = find_pair(k, o);
        // ab_delete takes the name first in both modes, so in number mode, where the key is the
        // number, the arguments swap.
        bool by_number = ab.ab_key_mode == ab_number_mode;
        int done = by_number ? ab_delete(ab, o, k) : ab_delete(ab, k, o);
        ASSERT_EQ(done, it != ref.end() ? 1 : 0) << k << "/" << o;
        if (it != ref.end()) ref.erase(it);
    }

    void erase_key()
    {
        std::string k = key();
        auto [first, last] = ref.equal_range(k);
        // The expected result is 1 even when several contacts under the key go at once.
        ASSERT_EQ(ab_delete_key(ab, k), first != last ? 1 : 0) << k;
        ref.erase(first, last);
    }

    void step()
    {
        // Six steps in ten insert, three delete a pair and one deletes a whole key.
        int what = pick(10);
        if (what < 6)
            insert();
        else if (what < 9)
            erase_pair();
        else
            erase_key();
    }
};

// In number mode key "+49" with other "a" becomes "a|+49", the form walk_pairs gives.
std::string pair_text(const model& m, const std::string& k, const std::string& o)
{
    return m.ab.ab_key_mode == ab_name_mode ? k + "|" + o : o + "|" + k;
}

void expect_walk_and_lookups(model& m)
{
    std::vector<std::string> expected;
    for (const auto& [k, e] : m.ref)
        expected.push_back(pair_text(m, k, e.other));
    ASSERT_EQ(walk_pairs(m.ab), expected);
    // Members joined the group in random order, yet the group must list them in walk order.
    std::vector<std::string> members;
    for (const auto& [k, e] : m.ref)
        if (e.grouped) members.push_back(pair_text(m, k, e.other));
    ASSERT_EQ(group_members(m.ab).at("some"), members);
    ASSERT_EQ(m.ab.ab_contact_count, static_cast<int>(m.ref.size()));
    // upper_bound jumps past all contacts of a key, so each key is looked up once.
    for (auto it = m.ref.begin(); it != m.ref.end(); it = m.ref.upper_bound(it->first)) {
        ab_node* node = ab_find(m.ab, it->first);
        ASSERT_NE(node, nullptr) << it->first;
        ASSERT_EQ(node->contacts.size(), m.ref.count(it->first)) << it->first;
    }
    std::string absent = m.key();
    ASSERT_EQ(ab_find(m.ab, absent) != nullptr, m.ref.count(absent) > 0) << absent;
}

// The records the reference expects for positions start.. of the pairs that pass the filter, and
// the position a listing ends at.
template <class Pass> std::pair<std::string, int> expected_page(const model& m, int start, bool count_all, Pass pass)
{
    std::string text;
    int pos = 1;
    for (const auto& [k, e] : m.ref) {
        if (!pass(k)) continue;
        // With 25 matches and start 11, the text holds 11 to 20 and the position ends at 21, or at
        // 26 when count_all is set. With 5 matches and start 7 the text is empty and the position
        // ends at 6.
        if (pos >= start + 10 && !count_all) break;
        if (pos >= start && pos < start + 10) text += ab_record(m.ab, ab_contact{k, e.other, e.description});
        ++pos;
    }
    return {text, pos};
}

void expect_listings(model& m)
{
    // Ranges from 1 to two past the last contact, so empty pages and an empty book are covered.
    int start = 1 + m.pick(static_cast<int>(m.ref.size()) + 2);
    auto [page, page_end] = expected_page(m, start, false, [](const std::string&) { return true; });
    captured_output out(m.ab);
    m.ab.ab_list_position = 1;
    ab_list_page(m.ab, start);
    ASSERT_EQ(out.text(), page) << "page at " << start;
    ASSERT_EQ(m.ab.ab_list_position, page_end) << "page at " << start;

    std::string prefix = m.key().substr(0, 1 + m.pick(3));
    if (prefix.empty()) return;
    // A prefix listing from 1 is expected to count every match, while one from 11 stops after its
    // ten records.
    int prefix_start = m.pick(2) ? 1 : 11;
    auto begins = [&](const std::string& k) {
        return k.size() >= prefix.size() && ab_key_compare(ab_name_mode, k.substr(0, prefix.size()), prefix) == 0;
    };
    auto [matches, matches_end] = expected_page(m, prefix_start, prefix_start == 1, begins);
    captured_output prefix_out(m.ab);
    m.ab.ab_list_position = 1;
    ab_list_prefix(m.ab, prefix, prefix_start);
    ASSERT_EQ(prefix_out.text(), matches) << "prefix " << prefix << " from " << prefix_start;
    ASSERT_EQ(m.ab.ab_list_position, matches_end) << "prefix " << prefix << " from " << prefix_start;
}

TEST(ContactIndexProperty, AgreesWithASortedReferenceAfterEveryStep)
{
    for (int mode : {ab_name_mode, ab_number_mode}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            model m(mode, seed);
            for (int i = 0; i < 1500; ++i) {
                m.step();
                ASSERT_EQ(index_violation(m.ab), "") << "mode " << mode << " seed " << seed << " step " << i;
                expect_walk_and_lookups(m);
                expect_listings(m);
                // A failed ASSERT in a helper leaves only that helper, so without this check the
                // loop would go on with a book and reference that disagree.
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

} // namespace
