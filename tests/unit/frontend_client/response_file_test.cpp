// The readers of listings in the response file and of the trigger stores.
#include "tools/frontend_client/response_file.h"

#include <gtest/gtest.h>

TEST(ResponseFile, ReadsContactRecordsAndTheirTrailer)
{
    contact_listing l = parse_contact_records("27^|^Ann Lee^|^+123^|^desk^|^15^|^Bo^|^5^|^^|^18^|^MAX_ELEMENTS=42");
    ASSERT_EQ(l.contacts.size(), 2u);
    EXPECT_EQ(l.contacts[0].name, "Ann Lee");
    EXPECT_EQ(l.contacts[0].number, "+123");
    EXPECT_EQ(l.contacts[0].description, "desk");
    EXPECT_EQ(l.contacts[1].description, "");
    EXPECT_EQ(l.total, 42);
    EXPECT_TRUE(l.well_formed);
    EXPECT_EQ(parse_contact_records("").total, -1);
}

TEST(ResponseFile, StopsAtABadRecord)
{
    // The text, and how many good records come before the bad one.
    const std::pair<const char*, size_t> cases[] = {
        {"27^|^Ann", 0},                       // the record runs past the end
        {"99999999^|^", 0},                    // a length no record has
        {"x", 0},                              // no length
        {"13^|^Ann^|^123^|^", 0},              // a length that cuts the fields
        {"27^|^Ann Lee^|^+123^|^desk^|^x", 1}, // garbage after a good record
    };
    for (const auto& [bad, good] : cases) {
        contact_listing l = parse_contact_records(bad);
        EXPECT_FALSE(l.well_formed) << bad;
        EXPECT_EQ(l.contacts.size(), good) << bad;
    }
}

TEST(ResponseFile, ReadsGroupNamesAndNumberLines)
{
    name_listing g = parse_group_names("Family\nWork\nMAX_ELEMENTS=12\n");
    EXPECT_EQ(g.names, (std::vector<std::string>{"Family", "Work"}));
    EXPECT_EQ(g.total, 12);
    auto lines = parse_number_lines("Ann^|^+1^|^desk^|^\nbroken^|^\nBo^|^+1^|^^|^\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].name, "Bo");
}

TEST(ResponseFile, ReadsStoreRecordsAndLists)
{
    std::string first = "^|^enc=0^|^2^|^KEY^|^text^|^Family]|[Work]|[^|^NO^|^[null]]|[^|^";
    std::string store = std::to_string(first.size()) + first + "13^|^Ann^|^5^|^" + "0^|^junk";
    auto records = parse_store_records(store);
    ASSERT_EQ(records.size(), 2u); // reading stops at the length 0
    EXPECT_EQ(records[0][2], "KEY");
    EXPECT_EQ(split_list(records[0][4]), (std::vector<std::string>{"Family", "Work"}));
    EXPECT_TRUE(split_list(records[0][6]).empty());
    EXPECT_EQ(records[1], (std::vector<std::string>{"Ann", "5"}));
    EXPECT_EQ(parse_store_records("40^|^short^|^").size(), 0u);
}
