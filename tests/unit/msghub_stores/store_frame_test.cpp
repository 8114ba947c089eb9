// The record frame of the stores: exact bytes, defensive reading of corrupt stores, lists, counting
// and replacing a store.
#include "msghub/stores/store_frame.h"
#include "store_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Store bytes and the fields of each record read from them.
struct read_case {
    const char* name;
    std::string bytes;
    std::vector<field_list> records;
};

// The length counts the characters after its own digits, from the first delimiter to the last.
// "12^|^a^|^bc^|^" gives 3 + 1 + 3 + 2 + 3 = 12, and the next record's digits follow at once.
TEST(StoreFrame, ReadsRecordsAndEndsAtTheFirstBadLength)
{
    // Reading stops at the first length that is zero, negative, not a number or longer than the
    // rest, and keeps the records before it. A valid length is obeyed even if it cuts a field:
    // with 6, the record is "^|^a^|", in which no field is complete.
    const read_case cases[] = {
        {"two records", "12^|^a^|^bc^|^7^|^x^|^", {{"a", "bc"}, {"x"}}},
        {"empty store", "", {}},
        {"unterminated last field is no field", "11^|^a^|^tail", {{"a"}}},
        {"empty field", "10^|^^|^b^|^", {{"", "b"}}},
        {"length 0 ends reading", "7^|^a^|^0^|^b^|^", {{"a"}}},
        {"negative length", "7^|^a^|^-7^|^b^|^", {{"a"}}},
        {"not a number", "7^|^a^|^x7^|^b^|^", {{"a"}}},
        {"truncated record", "7^|^a^|^20^|^b^|^", {{"a"}}},
        {"truncated first record", "8^|^a^|^", {}},
        {"huge length", "7^|^a^|^99999999999999999999999^|^b^|^", {{"a"}}},
        {"trailing newline", "7^|^a^|^\n", {{"a"}}},
        {"record shorter than its leading delimiter", "2^|7^|^a^|^", {{}, {"a"}}},
        {"a record is not read past its length", "6^|^a^|^b^|^", {{}}},
        {"length of the whole rest", "7^|^a^|^", {{"a"}}},
    };
    for (const auto& c : cases) {
        std::vector<field_list> got;
        for (const auto& r : parse_store_records(c.bytes))
            got.push_back(r.fields);
        EXPECT_EQ(got, c.records) << c.name;
    }
}

// Values pass through as raw bytes: the last record has an empty field, a byte that is not valid
// UTF-8, and outer blanks that must not be trimmed.
TEST(StoreFrame, WritesAndReadsBackByteForByte)
{
    const std::vector<field_list> records = {
        {"enc=0", "2", "Fire", "Leave the building", "Staff]|[Guests]|[", "YES", "Anna]|[+4915]|["},
        {"enc=2", "3", "00410042", "0048", "[null]]|[", "NO", "[null]]|["},
        {"", "ü\xff", " spaced "},
    };
    const std::string bytes = store_bytes(records);
    // The first record has 63 characters of values and eight delimiters of three characters, so
    // its length is 63 + 24 = 87.
    EXPECT_EQ(bytes.substr(0, 3), "87^");
    std::vector<std::string> texts;
    // The text of a parsed record keeps its delimiters, so framing it again must give the same
    // bytes. Rewriting a store relies on this for records it does not touch.
    for (const auto& r : parse_store_records(bytes))
        texts.push_back(r.text);
    EXPECT_EQ(frame_records(texts), bytes);
    std::vector<field_list> back;
    for (const auto& r : parse_store_records(bytes))
        back.push_back(r.fields);
    EXPECT_EQ(back, records);
}

// An element exists only once its terminator is read, so "tail" is lost. The marker "[null]" comes
// back as an ordinary element; code that treats it as an empty list must test for it. Joining
// keeps empty elements.
TEST(StoreFrame, ListsSplitOnTheirTerminator)
{
    EXPECT_EQ(split_list("a]|[b]|["), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_list("[null]]|["), (std::vector<std::string>{"[null]"}));
    EXPECT_EQ(split_list("a]|[tail"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(split_list("").empty());
    EXPECT_EQ(join_list({"a", "", "b"}), "a]|[]|[b]|[");
    EXPECT_EQ(join_list({}), "");
}

TEST(StoreFrame, ValuesThatWouldSplitDifferentlyAreRecognised)
{
    // "a^|" is refused because the delimiter after it gives "a^|^|^", where the first match comes
    // one character early and the field reads as "a". A leading "|^" does no harm, since the
    // delimiter before it has already been consumed. Text with "]|[" fits a field but not a list
    // element.
    const struct {
        const char* value;
        bool field;
        bool element;
    } cases[] = {
        {"plain text", true, true}, {"", true, true},       {"a^|^b", false, false}, {"a^|", false, false},
        {"|^b", true, true},        {"a]|[b", true, false}, {"a]|[", true, false},   {"a]", true, true},
        {"a^", true, true},         {"]|[", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fits_one_field(c.value), c.field) << c.value;
        EXPECT_EQ(fits_one_element(c.value), c.element) << c.value;
    }
}

TEST(StoreFrame, CountsRecords)
{
    temp_root root;
    // A missing store and an empty one must stay distinguishable: "ERROR" against "0".
    EXPECT_EQ(count_store_records("/var/config/preconf_sms"), "ERROR");
    root.write_file("/var/config/preconf_sms", "");
    EXPECT_EQ(count_store_records("/var/config/preconf_sms"), "0");
    // The third record claims 9 characters but only 4 follow its digits, so it is not counted.
    root.write_file("/var/config/preconf_sms", "7^|^a^|^7^|^b^|^9^|^c");
    EXPECT_EQ(count_store_records("/var/config/preconf_sms"), "2");
}

TEST(StoreFrame, ReplacingKeepsTheModeAndLeavesNoTemporaryFile)
{
    temp_root root;
    const std::string path = "/var/config/authenticate_list";
    root.write_file(path, "7^|^a^|^");
    // The replacement goes through a new file, which would otherwise bring its own permissions
    // with it.
    chmod(root.path(path).c_str(), 0640);
    ASSERT_TRUE(replace_store(path, {record_text({"b", "1"})}));
    EXPECT_EQ(root.read_file(path), "11^|^b^|^1^|^");
    struct stat st;
    ASSERT_EQ(stat(root.path(path).c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(config_files(root), std::set<std::string>{"authenticate_list"});
}

TEST(StoreFrame, AFailedReplacementLeavesTheStoreAndNoTemporaryFile)
{
    temp_root root;
    // The store's path is a directory, so the rename cannot replace it.
    std::filesystem::create_directories(root.path("/var/config/trigger_ctrl"));
    // The failure shows only in the return value, and the temporary file must be gone by then.
    EXPECT_FALSE(replace_store("/var/config/trigger_ctrl", {record_text({"a"})}));
    EXPECT_EQ(config_files(root), std::set<std::string>{"trigger_ctrl"});
    // The callback would report success, but a store that does not exist gives "ERROR" and is not
    // created by the change.
    EXPECT_EQ(change_store("/var/config/missing",
                           [](const std::vector<store_record>&) {
                               return store_change{"SUCCESS", true, {}};
                           }),
              "ERROR");
    EXPECT_FALSE(root.exists("/var/config/missing"));
}

} // namespace
