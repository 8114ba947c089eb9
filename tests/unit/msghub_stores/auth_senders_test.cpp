// Authorised senders: sort order by name without regard to case and then by number, duplicates, the
// limit of 20 and deletion by name and exact number.
#include "msghub/stores/auth_senders.h"
#include "store_files.h"

#include <gtest/gtest.h>

namespace {

// Adds and deletes senders in a store under a fresh temp_root, then reads the records back to
// check their order and content. Adding looks for a duplicate, respects the limit and places the
// new record in sorted position, so the tests compare whole lists and not single records. A
// refused call must leave the file unchanged.
const std::string store = "/var/config/authenticate_list";

TEST(AuthSender, AddKeepsTheStoreSorted)
{
    // "anna" with 4 goes before "Anna" with 5 and "ANNA" with 6 after it: the names are equal
    // without case, so the number decides.
    const struct {
        const char* name;
        const char* number;
        std::vector<field_list> after;
    } cases[] = {
        {"bob", "123", {{"Anna", "5"}, {"bob", "123"}, {"Carl", "1"}}},
        {"anna", "4", {{"anna", "4"}, {"Anna", "5"}, {"Carl", "1"}}},
        {"ANNA", "6", {{"Anna", "5"}, {"ANNA", "6"}, {"Carl", "1"}}},
        {"Zoe", "0", {{"Anna", "5"}, {"Carl", "1"}, {"Zoe", "0"}}},
        {"Aaron", "9", {{"Aaron", "9"}, {"Anna", "5"}, {"Carl", "1"}}},
    };
    for (const auto& c : cases) {
        temp_root root;
        write_store(root, store, {{"Anna", "5"}, {"Carl", "1"}});
        EXPECT_EQ(add_auth_sender(c.name, c.number), "SUCCESS") << c.name;
        EXPECT_EQ(store_fields(root, store), c.after) << c.name;
    }
}

TEST(AuthSender, AddRefusals)
{
    // Numbers are compared as text, so "05" is no duplicate of "5". Both separators, ]|[ and ^|^,
    // are refused because they would break up a stored record or list.
    const struct {
        const char* name;
        const char* number;
        const char* result;
    } cases[] = {
        {"anna", "5", "Authenticate user already exists."},
        {"Anna", "05", "SUCCESS"},
        {"An]|[na", "5", "ERROR"},
        {"Anna", "5^|^", "ERROR"},
    };
    for (const auto& c : cases) {
        temp_root root;
        write_store(root, store, {{"Anna", "5"}});
        const std::string before = root.read_file(store);
        EXPECT_EQ(add_auth_sender(c.name, c.number), c.result) << c.name << c.number;
        if (std::string(c.result) != "SUCCESS") {
            EXPECT_EQ(root.read_file(store), before);
        }
        EXPECT_EQ(config_files(root), std::set<std::string>{"authenticate_list"});
    }
    temp_root root;
    // Adding does not create a missing store.
    EXPECT_EQ(add_auth_sender("Anna", "5"), "ERROR");
    EXPECT_FALSE(root.exists(store));
}

TEST(AuthSender, TwentyIsTheLimit)
{
    temp_root root;
    // An empty store has to exist first, or the first add would fail.
    write_store(root, store, {});
    // The same number under different names is no duplicate, so all twenty are accepted.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(add_auth_sender("user" + std::to_string(i), "100"), "SUCCESS");
    const std::string full = root.read_file(store);
    EXPECT_EQ(add_auth_sender("another", "1"), "ERROR:Authenticate users exceeded max limit 20.");
    EXPECT_EQ(root.read_file(store), full);
    EXPECT_EQ(count_store_records(store), "20");
    EXPECT_EQ(config_files(root), std::set<std::string>{"authenticate_list"});
}

TEST(AuthSender, DeleteMatchesTheNameInAnyCaseAndTheNumberExactly)
{
    temp_root root;
    write_store(root, store, {{"Anna", "5"}, {"bob", "0123"}, {"bob", "123"}, {"Bob", "123"}});
    // One call removes every match: both "bob" and "Bob" with 123 go, while 0123 is a different
    // number and stays.
    EXPECT_EQ(delete_auth_sender("BOB", "123"), "SUCCESS");
    EXPECT_EQ(store_fields(root, store), (std::vector<field_list>{{"Anna", "5"}, {"bob", "0123"}}));
    // Nothing is left to match, so a repeated delete is an error and changes nothing.
    EXPECT_EQ(delete_auth_sender("BOB", "123"), "ERROR");
    EXPECT_EQ(store_fields(root, store), (std::vector<field_list>{{"Anna", "5"}, {"bob", "0123"}}));
}

} // namespace

namespace {

TEST(AuthSender, ADamagedStoreKeepsTheRecordsBeforeTheDamage)
{
    // Each tail is a broken record placed after two good ones. Adding must still succeed, and the
    // store then reads back as three sorted records without "Dora".
    const char* const tails[] = {"40^|^Dora^|^", "-3^|^Dora^|^", "x^|^Dora^|^", "0"};
    for (const char* tail : tails) {
        temp_root root;
        root.write_file(store, store_bytes({{"Anna", "5"}, {"Carl", "1"}}) + tail);
        EXPECT_EQ(add_auth_sender("bob", "123"), "SUCCESS") << tail;
        EXPECT_EQ(store_fields(root, store), (std::vector<field_list>{{"Anna", "5"}, {"bob", "123"}, {"Carl", "1"}}))
            << tail;
    }
}

} // namespace
