// Action triggers: the front end's descriptions, keywords that another action holds, and records that
// are edited in place.
#include "msghub/stores/action_triggers.h"
#include "store_files.h"

#include <gtest/gtest.h>

namespace {

// Runs edit_action_trigger on a store in a fresh temp_root and compares the complete list of
// records afterwards, so a change to a neighbouring record would show. The action selects the
// record, which is rewritten at its old position with the new encoding, keyword and flag.
const std::string store = "/var/config/trigger_ctrl";

// The order matters: the tests address these records by index, such as 4 for DELGROUP. The fields
// are encoding, keyword, action word and authorisation flag.
const std::vector<field_list> actions = {
    {"enc=0", "AE", "ADDENTRY", "NO"},  {"enc=0", "AG", "ADDGROUP", "NO"},    {"enc=0", "AP", "ADDPRECONFSMS", "YES"},
    {"enc=0", "DE", "DELENTRY", "YES"}, {"enc=0", "DELG", "DELGROUP", "YES"},
};

TEST(ActionTrigger, DescriptionsBecomeTheirActionWords)
{
    const struct {
        const char* given;
        size_t record;
    } cases[] = {
        {"Add Number to Address Book", 0},
        {"Create new Group or Add Number to Group", 1},
        {"Add New Preconfigured SMS", 2},
        {"Delete Number from Address Book", 3},
        {"Delete a Group", 4},
        {"DELGROUP", 4},
    };
    for (const auto& c : cases) {
        temp_root root;
        write_store(root, store, actions);
        EXPECT_EQ(edit_action_trigger("enc=2", c.given, "NEW", "NO"), "SUCCESS") << c.given;
        std::vector<field_list> expected = actions;
        expected[c.record] = {"enc=2", "NEW", actions[c.record][at_action], "NO"};
        EXPECT_EQ(store_fields(root, store), expected) << c.given;
    }
}

TEST(ActionTrigger, RefusesAKeywordOfAnotherActionAndAnUnknownAction)
{
    // "AE" belongs to ADDENTRY and is refused, but "ae" passes because case counts here. An action
    // may keep its own keyword, as "DELG" shows. "D^|^G" contains the field separator and would
    // split the record.
    const struct {
        const char* action;
        const char* keyword;
        const char* auth;
        const char* result;
    } cases[] = {
        {"Delete a Group", "AE", "YES", "ERROR:Action Trigger already exists."},
        {"Delete a Group", "DELG", "NO", "SUCCESS"},
        {"Delete a Group", "ae", "YES", "SUCCESS"},
        {"Delete everything", "DX", "YES", "ERROR"},
        {"Delete a Group", "D^|^G", "YES", "ERROR"},
    };
    for (const auto& c : cases) {
        temp_root root;
        // A record with fewer than three fields is not copied.
        root.write_file(store, store_bytes(actions) + store_bytes({{"enc=0", "XX"}}));
        const std::string before = root.read_file(store);
        EXPECT_EQ(edit_action_trigger("enc=0", c.action, c.keyword, c.auth), c.result) << c.keyword;
        if (std::string(c.result) == "SUCCESS") {
            std::vector<field_list> expected = actions;
            expected[4] = {"enc=0", c.keyword, "DELGROUP", c.auth};
            EXPECT_EQ(store_fields(root, store), expected) << c.keyword;
        } else {
            // A refused edit leaves the file byte for byte as it was, the short record included.
            EXPECT_EQ(root.read_file(store), before) << c.keyword;
        }
        // No working file may stay behind next to the store, after success or refusal.
        EXPECT_EQ(config_files(root), std::set<std::string>{"trigger_ctrl"});
    }
    temp_root root;
    // Without a store there is no record to edit, and the edit fails.
    EXPECT_EQ(edit_action_trigger("enc=0", "DELGROUP", "DG", "NO"), "ERROR");
}

} // namespace
