// Running out of memory in the middle of an insertion leaves the contact index as it was: every
// allocation of one insertion is made to fail in turn.
#include "msghub/book/contact_index.h"

#include "book_test_helpers.h"
#include "index_checker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// When positive, the allocation that brings it to zero fails.
int allocations_left = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (allocations_left > 0 && --allocations_left == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// The replacement new above takes its memory from malloc, so free is the matching release; the
// compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

TEST(ContactIndexMemory, AFailedInsertionChangesNothing)
{
    struct insert_case {
        const char* key;
        const char* other;
    };
    // Long texts, so that no field fits in a string's own buffer: a join, a split that shortens a
    // node, a split into two children, a new child and a new node of the top level.
    const std::string tail = " with a name too long for a short string";
    const std::vector<insert_case> cases = {
        {"Annabel", "+1 second number of the same key"},
        {"Ann", "+2"},
        {"Annika", "+3"},
        {"Annabel the second", "+4"},
        {"Zed", "+5"},
    };
    for (const auto& c : cases) {
        address_book ab;
        for (const char* k : {"Annabel", "Bob", "Anna"})
            ASSERT_NE(ab_insert(ab, k + tail, "+100000000000000000", "a description of some length"), nullptr);
        const std::string shape = index_shape(ab);
        const std::vector<std::string> walk = walk_pairs(ab);
        const std::string key = c.key + tail;
        bool inserted = false;
        for (int fail_at = 1; !inserted && fail_at < 50; ++fail_at) {
            allocations_left = fail_at;
            ab_node* node = ab_insert(ab, key, c.other, "a description of some length");
            allocations_left = 0;
            inserted = node != nullptr;
            if (inserted) break;
            ASSERT_EQ(index_shape(ab), shape) << c.key << " failing allocation " << fail_at;
            ASSERT_EQ(walk_pairs(ab), walk) << c.key << " failing allocation " << fail_at;
            ASSERT_EQ(index_violation(ab), "") << c.key << " failing allocation " << fail_at;
        }
        EXPECT_TRUE(inserted) << c.key;
        EXPECT_EQ(ab.ab_contact_count, 4) << c.key;
        EXPECT_EQ(index_violation(ab), "") << c.key;
    }
}

} // namespace
