// Broadcast triggers: case-insensitive keywords, the limit of 100, positions, and the rewriting of
// group lists and authorised senders when the address book changes.
#include "msghub/stores/broadcast_triggers.h"
#include "store_files.h"

#include <gtest/gtest.h>

namespace {

// The tests below read and write this path through temp_root, so the absolute name resolves inside
// a temporary directory that is fresh for each root.
const std::string store = "/var/config/trigger_broadcast";

// The fields stand in record order, with the keyword third, the group list fifth, then the
// restriction flag and the senders. Lists end each element with "]|[", and "[null]]|[" stands for
// a list without entries, so the defaults give an open trigger for one group.
field_list trigger(const std::string& keyword, const std::string& groups = "Staff]|[", const std::string& flag = "NO",
                   const std::string& senders = "[null]]|[")
{
    return {"enc=0", "2", keyword, "text of " + keyword, groups, flag, senders};
}

// The record text the front end hands over: the record without its leading "^|^".
std::string record_arg(const field_list& fields)
{
    // The three characters cut off are the delimiter itself. The trailing delimiter stays, so a
    // two-field record becomes "enc=0^|^2^|^".
    return record_text(fields).substr(3);
}

TEST(BroadcastTrigger, AddRefusesAKeywordThatDiffersOnlyInCase)
{
    // "Fir" and "Fire2" show that the whole keyword is compared, not a prefix in either direction.
    const struct {
        const char* keyword;
        const char* result;
    } cases[] = {
        {"FIRE", "ERROR:Broadcast Trigger Already Exists."},
        {"fire", "ERROR:Broadcast Trigger Already Exists."},
        {"Fire2", "SUCCESS"},
        {"Fir", "SUCCESS"},
    };
    for (const auto& c : cases) {
        // A new root for each case keeps a keyword added by one row from counting as a duplicate
        // in the next.
        temp_root root;
        write_store(root, store, {trigger("Fire"), trigger("Flood")});
        const std::string before = root.read_file(store);
        EXPECT_EQ(add_broadcast_trigger(c.keyword, record_arg(trigger(c.keyword)), 0), c.result) << c.keyword;
        if (std::string(c.result) == "SUCCESS") {
            // An added record goes to the end, and the bytes already in the store do not change.
            EXPECT_EQ(root.read_file(store), before + store_bytes({trigger(c.keyword)}));
        } else {
            EXPECT_EQ(root.read_file(store), before);
        }
        // The exact set of names also catches a temporary file left behind by a refused change.
        EXPECT_EQ(config_files(root), std::set<std::string>{"trigger_broadcast"}) << c.keyword;
    }
}

TEST(BroadcastTrigger, AddStopsAtOneHundredAndDropsRecordsWithoutKeyword)
{
    temp_root root;
    std::vector<field_list> hundred;
    // The 99 keyworded records and the one appended below make 100 raw records. The add can
    // succeed only if the record without a keyword is dropped before the limit is applied: 99 + 1
    // = 100.
    for (int i = 0; i < 99; ++i)
        hundred.push_back(trigger("k" + std::to_string(i)));
    write_store(root, store, hundred);
    // This record has two fields, so it ends before the keyword position.
    root.write_file(store, root.read_file(store) + store_bytes({{"enc=0", "2"}}));
    EXPECT_EQ(add_broadcast_trigger("last", record_arg(trigger("last")), 0), "SUCCESS");
    EXPECT_EQ(count_store_records(store), "100"); // the record without a keyword went
    const std::string full = root.read_file(store);
    EXPECT_EQ(add_broadcast_trigger("extra", record_arg(trigger("extra")), 0),
              "ERROR:Broadcast Triggers exceeded max limit 100.");
    EXPECT_EQ(root.read_file(store), full);
    // The store is full here, yet the duplicate error is returned: the duplicate check comes
    // before the limit check.
    EXPECT_EQ(add_broadcast_trigger("k5", record_arg(trigger("k5")), 0), "ERROR:Broadcast Trigger Already Exists.");
    EXPECT_EQ(config_files(root), std::set<std::string>{"trigger_broadcast"});
}

TEST(BroadcastTrigger, MissingStoreOrRecordWithoutKeywordIsAnError)
{
    temp_root root;
    // A missing store is an error for each of the three operations, and none of them creates the
    // file.
    EXPECT_EQ(add_broadcast_trigger("a", record_arg(trigger("a")), 0), "ERROR");
    EXPECT_EQ(edit_broadcast_trigger(1, "a", record_arg(trigger("a")), 0), "ERROR");
    EXPECT_EQ(delete_broadcast_trigger(1), "ERROR");
    EXPECT_FALSE(root.exists(store));
    // An empty record list writes a file of zero bytes. The store now exists, so the next failure
    // comes from the record and not from the missing file.
    write_store(root, store, {});
    // The keyword argument does not make up for a record that has no keyword field of its own.
    EXPECT_EQ(add_broadcast_trigger("a", "enc=0^|^2^|^", 0), "ERROR");
    EXPECT_EQ(root.read_file(store), "");
}

TEST(BroadcastTrigger, EditReplacesThePositionAndChecksOnlyTheOthers)
{
    // Positions start at 1. Changing only the case of a trigger's own keyword is allowed, because
    // the record being replaced is left out of the duplicate check, while "storm" collides with
    // position 3. Positions 4, 0 and -1 name no trigger and leave the keywords as they were.
    const struct {
        int position;
        const char* keyword;
        const char* result;
        std::vector<std::string> keywords_after;
    } cases[] = {
        {2, "FLOOD", "SUCCESS", {"Fire", "FLOOD", "Storm"}},
        {2, "Wind", "SUCCESS", {"Fire", "Wind", "Storm"}},
        {2, "storm", "ERROR:Broadcast Trigger Already Exists.", {"Fire", "Flood", "Storm"}},
        {4, "Wind", "ERROR", {"Fire", "Flood", "Storm"}},
        {0, "Wind", "ERROR", {"Fire", "Flood", "Storm"}},
        {-1, "Wind", "ERROR", {"Fire", "Flood", "Storm"}},
    };
    for (const auto& c : cases) {
        temp_root root;
        // A record without a keyword is not counted among the positions.
        root.write_file(store, store_bytes({trigger("Fire"), {"enc=0"}, trigger("Flood"), trigger("Storm")}));
        // Position 2 is "Flood", although it is the third record in the file.
        EXPECT_EQ(edit_broadcast_trigger(c.position, c.keyword, record_arg(trigger(c.keyword)), 0), c.result)
            << c.position << c.keyword;
        std::vector<std::string> keywords;
        // Records too short for a keyword are skipped, so this check does not depend on whether
        // the edit keeps the record without one.
        for (const auto& r : store_fields(root, store))
            if (r.size() > bt_keyword) keywords.push_back(r[bt_keyword]);
        EXPECT_EQ(keywords, c.keywords_after) << c.position << c.keyword;
        EXPECT_EQ(config_files(root), std::set<std::string>{"trigger_broadcast"});
    }
}

// Deleting uses raw record positions, unlike editing. With the same store layout, position 2 is
// "Flood" for an edit but the record without a keyword for a delete.
TEST(BroadcastTrigger, DeleteCountsEveryRecord)
{
    temp_root root;
    write_store(root, store, {trigger("Fire"), {"enc=0"}, trigger("Flood")});
    // The store holds three records, so 4 is just past the end.
    EXPECT_EQ(delete_broadcast_trigger(4), "ERROR");
    EXPECT_EQ(delete_broadcast_trigger(2), "SUCCESS");
    EXPECT_EQ(store_fields(root, store), (std::vector<field_list>{trigger("Fire"), trigger("Flood")}));
    // Positions are counted afresh after each deletion: "Fire" is 1 and "Flood" has moved from 3
    // to 2.
    EXPECT_EQ(delete_broadcast_trigger(1), "SUCCESS");
    EXPECT_EQ(store_fields(root, store), (std::vector<field_list>{trigger("Flood")}));
}

TEST(BroadcastTrigger, SendersFollowARenamedOrDeletedContact)
{
    // A sender takes two list elements, name and number, and is matched and replaced as this whole
    // pair of text.
    const std::string anna = "Anna]|[+4915]|[";
    const std::string bob = "Bob]|[0123]|[";
    // Emptying the list must not clear the flag, because "YES" with "[null]]|[" keeps the trigger
    // restricted. In the other direction, a list that still holds a pair turns "NO" into "YES",
    // even if the removed contact was not in it.
    const struct {
        const char* name;
        field_list before;
        bool remove;
        field_list after;
    } cases[] = {
        {"the only pair removed: the list is empty, the trigger stays restricted", trigger("a", "G]|[", "YES", anna),
         true, trigger("a", "G]|[", "YES", "[null]]|[")},
        {"one of two removed", trigger("a", "G]|[", "YES", bob + anna), true, trigger("a", "G]|[", "YES", bob)},
        {"renamed", trigger("a", "G]|[", "YES", anna + bob), false,
         trigger("a", "G]|[", "YES", "Anna Maria]|[+4915]|[" + bob)},
        {"other pairs kept", trigger("a", "G]|[", "YES", bob), true, trigger("a", "G]|[", "YES", bob)},
        {"an open trigger without senders stays so", trigger("a"), true, trigger("a")},
        {"pairs left make a trigger restricted", trigger("a", "G]|[", "NO", bob), true,
         trigger("a", "G]|[", "YES", bob)},
        {"a trigger without its sender field gets the empty list",
         {"enc=0", "2", "a", "text of a", "G]|[", "NO"},
         true,
         trigger("a", "G]|[", "NO", "[null]]|[")},
        {"fields after the senders are kept",
         {"enc=0", "2", "a", "t", "G]|[", "YES", anna, "x"},
         true,
         {"enc=0", "2", "a", "t", "G]|[", "YES", "[null]]|[", "x"}},
    };
    for (const auto& c : cases) {
        temp_root root;
        // The second record has five fields and no flag, so the rewrite drops it. A record that
        // lacks only its senders is kept and gets the empty list.
        write_store(root, store, {c.before, {"enc=0", "2", "short", "t", "G]|["}});
        // The result is 1 even when no pair matched. The new text is passed in the removing cases
        // too and must not appear in the result.
        EXPECT_EQ(replace_in_trigger_senders(anna, "Anna Maria]|[+4915]|[", c.remove), 1) << c.name;
        EXPECT_EQ(store_fields(root, store), std::vector<field_list>{c.after}) << c.name;
    }
    temp_root root;
    // The store does not exist yet in this root.
    EXPECT_EQ(replace_in_trigger_senders(anna, "", true), -1);
    write_store(root, store, {trigger("a", "G]|[", "YES", anna)});
    // The replacement contains the field delimiter and would split the record into more fields, so
    // it is refused before the store is changed.
    EXPECT_EQ(replace_in_trigger_senders(anna, "Eve^|^]|[1]|[", false), -1);
    EXPECT_EQ(store_fields(root, store), std::vector<field_list>{trigger("a", "G]|[", "YES", anna)});
}

TEST(BroadcastTrigger, GroupListsFollowARenamedOrDeletedGroup)
{
    // Group names match as whole elements and with regard to case, so "Staffers" and "staff"
    // survive the removal of "Staff". Removing the only group leaves an empty field here, not
    // "[null]]|[" as in the sender list.
    const struct {
        const char* groups;
        bool remove;
        const char* after;
    } cases[] = {
        {"Staff]|[Guests]|[", true, "Guests]|["},
        {"Staff]|[", true, ""},
        {"Guests]|[Staff]|[", false, "Guests]|[Crew]|["},
        {"Staffers]|[staff]|[", true, "Staffers]|[staff]|["},
        {"[null]]|[", true, "[null]]|["},
    };
    for (const auto& c : cases) {
        temp_root root;
        // The short record names "Staff" too, but it lacks the flag field and is dropped instead
        // of rewritten.
        write_store(root, store, {trigger("a", c.groups), {"enc=0", "2", "short", "t", "Staff]|["}});
        // Success is 0 here, while the sender rewrite returns 1. Both return -1 on failure.
        EXPECT_EQ(replace_in_trigger_groups("Staff", "Crew", c.remove), 0) << c.groups;
        EXPECT_EQ(store_fields(root, store), std::vector<field_list>{trigger("a", c.after)}) << c.groups;
    }
    temp_root root;
    EXPECT_EQ(replace_in_trigger_groups("Staff", "Crew", false), -1);
    write_store(root, store, {trigger("a")});
    // A new name containing the list terminator would become two groups, "Cr" and "ew", so it is
    // refused and the store keeps its content.
    EXPECT_EQ(replace_in_trigger_groups("Staff", "Cr]|[ew", false), -1);
    EXPECT_EQ(store_fields(root, store), std::vector<field_list>{trigger("a")});
}

} // namespace
