// Preconfigured messages: unique texts without regard to case, the limit of 100, positions, and
// recipient groups that follow the address book.
#include "msghub/stores/group_follow.h"
#include "msghub/stores/preconf_messages.h"
#include "store_files.h"

#include <gtest/gtest.h>

namespace {

const std::string store = "/var/config/preconf_sms";

// A message has three fields: encoding, text and recipient groups. The default group list is the
// marker for no groups.
field_list message(const std::string& text, const std::string& groups = "[null]]|[")
{
    return {"enc=0", text, groups};
}

TEST(PreconfSms, AppendRefusesDuplicatesAndValuesThatWouldSplit)
{
    // The last two rows carry the field delimiter, once in the text and once in the groups.
    // Written as they stand they would read back as extra fields, so both are refused.
    const struct {
        const char* text;
        const char* groups;
        const char* result;
    } cases[] = {
        {"MEET AT NOON", "[null]]|[", "ERROR:Pre Configured message already exists."},
        {"Meet at two", "Staff]|[", "SUCCESS"},
        {"Meet^|^Staff", "[null]]|[", "ERROR"},
        {"Meet", "Sta^|^ff]|[", "ERROR"},
    };
    for (const auto& c : cases) {
        temp_root root;
        write_store(root, store, {message("Meet at noon")});
        const std::string before = root.read_file(store);
        EXPECT_EQ(append_preconf_sms("enc=0", c.text, c.groups), c.result) << c.text;
        // Success adds one record behind the old bytes; a refusal must leave the file byte for
        // byte as it was.
        const std::string after =
            std::string(c.result) == "SUCCESS" ? before + store_bytes({message(c.text, c.groups)}) : before;
        EXPECT_EQ(root.read_file(store), after) << c.text;
        EXPECT_EQ(config_files(root), std::set<std::string>{"preconf_sms"});
    }
}

TEST(PreconfSms, AppendStopsAtOneHundred)
{
    temp_root root;
    std::vector<field_list> messages;
    // 99 messages leave room for exactly one more, so the next append tests the last allowed value
    // and the one after it tests the first refused value.
    for (int i = 0; i < 99; ++i)
        messages.push_back(message("m" + std::to_string(i)));
    write_store(root, store, messages);
    EXPECT_EQ(append_preconf_sms("enc=0", "last", "[null]]|["), "SUCCESS");
    const std::string full = root.read_file(store);
    // "extra" is not in the store, so the limit is the only reason to refuse it.
    EXPECT_EQ(append_preconf_sms("enc=0", "extra", "[null]]|["),
              "ERROR:Pre Configured messages exceeded max limit 100.");
    EXPECT_EQ(root.read_file(store), full);
    EXPECT_EQ(count_store_records(store), "100");
}

TEST(PreconfSms, EditAndDeleteByPosition)
{
    // An edit compares its text with the other messages only. "NOON" is refused at position 2
    // because position 3 holds "Noon", while "LUNCH" may replace "Lunch".
    const struct {
        const char* name;
        int edit_position;
        const char* text;
        const char* result;
        // Left empty in the rows where the store must keep its earlier content.
        std::vector<field_list> after;
    } cases[] = {
        {"edit the second",
         2,
         "Late",
         "SUCCESS",
         {message("Early"), {"enc=0"}, message("Late", "G]|["), message("Noon")}},
        {"same text in other case", 2, "NOON", "ERROR:Pre Configured message already exists.", {}},
        {"own text in other case",
         2,
         "LUNCH",
         "SUCCESS",
         {message("Early"), {"enc=0"}, message("LUNCH", "G]|["), message("Noon")}},
        {"no such position", 4, "Late", "ERROR", {}},
    };
    // The record without a text takes no edit position: "Early" is 1, "Lunch" 2 and "Noon" 3. That
    // is why position 4 fails although the file has four records.
    const std::vector<field_list> before = {message("Early"), {"enc=0"}, message("Lunch"), message("Noon")};
    for (const auto& c : cases) {
        temp_root root;
        write_store(root, store, before);
        EXPECT_EQ(edit_preconf_sms(c.edit_position, "enc=0", c.text, "G]|["), c.result) << c.name;
        // The record without a text survives an edit, unlike the short records that the group
        // rewrite drops.
        EXPECT_EQ(store_fields(root, store), c.after.empty() ? before : c.after) << c.name;
        EXPECT_EQ(config_files(root), std::set<std::string>{"preconf_sms"});
    }
    temp_root root;
    write_store(root, store, before);
    // Deletion counts all four raw records, so 5 is the first position out of range.
    EXPECT_EQ(delete_preconf_sms(5), "ERROR");
    // Raw position 2 is the record without a text. An edit at position 2 of the same store would
    // reach "Lunch", so the two numberings must not be mixed.
    EXPECT_EQ(delete_preconf_sms(2), "SUCCESS");
    EXPECT_EQ(store_fields(root, store),
              (std::vector<field_list>{message("Early"), message("Lunch"), message("Noon")}));
}

TEST(PreconfSms, RecipientsFollowARenamedOrDeletedGroup)
{
    // When the last group goes, the list becomes "[null]]|[", whereas a trigger's group list
    // becomes empty text. A value without the "]|[" terminator holds no complete element, so
    // nothing in it matches and it is not rewritten.
    const struct {
        const char* groups;
        bool remove;
        const char* after;
    } cases[] = {
        {"Staff]|[", true, "[null]]|["},
        {"Staff]|[Guests]|[", true, "Guests]|["},
        {"Guests]|[Staff]|[", false, "Guests]|[Crew]|["},
        {"[null]]|[", true, "[null]]|["},
        {"Staff", true, "Staff"}, // no list: kept as it stands
    };
    for (const auto& c : cases) {
        temp_root root;
        // The second record has no group field and is dropped by the rewrite.
        write_store(root, store, {message("m", c.groups), {"enc=0", "short"}});
        // 0 is returned even where the list did not change.
        EXPECT_EQ(replace_in_preconf_groups("Staff", "Crew", c.remove), 0) << c.groups;
        EXPECT_EQ(store_fields(root, store), std::vector<field_list>{message("m", c.after)}) << c.groups;
    }
    temp_root root;
    // No store was written in this root, and a missing one gives -1.
    EXPECT_EQ(replace_in_preconf_groups("Staff", "Crew", true), -1);
}

// One call passes the change of a group to the triggers and to the messages, so a caller need not
// rewrite each store itself.
TEST(PreconfSms, AGroupChangeReachesBothStores)
{
    temp_root root;
    const std::string triggers = "/var/config/trigger_broadcast";
    write_store(root, triggers, {{"enc=0", "2", "k", "t", "Staff]|[Guests]|[", "NO", "[null]]|["}});
    // The two lists hold the same groups in opposite order, which shows that a renamed group keeps
    // its place in each list.
    write_store(root, store, {message("m", "Guests]|[Staff]|[")});
    triggers_group_changed("Staff", "Crew", false);
    EXPECT_EQ(store_fields(root, triggers),
              (std::vector<field_list>{{"enc=0", "2", "k", "t", "Crew]|[Guests]|[", "NO", "[null]]|["}}));
    EXPECT_EQ(store_fields(root, store), std::vector<field_list>{message("m", "Guests]|[Crew]|[")});
    // Without the trigger store the messages still follow.
    std::filesystem::remove(root.path(triggers));
    // Both stores held "Crew" and "Guests" by now. The failed rewrite of the missing trigger store
    // must not stop the one that follows. With removal requested the new name is not used, so it
    // may be empty.
    triggers_group_changed("Guests", "", true);
    EXPECT_EQ(store_fields(root, store), std::vector<field_list>{message("m", "Crew]|[")});
}

} // namespace
