// The dialing limit read at start-up: the first "max-digits" line decides unless
// "int-dialing=disable" comes first; lines are read 30 bytes at a time.
#include "msghub/server/startup.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

namespace {

TEST(MaxDigits, FirstDecidingLine)
{
    temp_root root;
    const std::pair<const char*, int> cases[] = {
        {"int-dialing=enable\nmax-digits=12\n", 12},
        {"max-digits=12\nint-dialing=disable\n", 12},
        {"int-dialing=disable\nmax-digits=12\n", 0},
        {"other=1\n", 0},
        {"max-digits=abc\nmax-digits=7\n", 0},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxmax-digits=9\n", 0}, // the key is cut between two reads
        {"", 0},
    };
    for (auto [content, digits] : cases) {
        root.write_file("/var/config/international_dialing", content);
        EXPECT_EQ(read_max_digits("/var/config/international_dialing"), digits) << content;
    }
    EXPECT_EQ(read_max_digits("/var/config/missing"), 0);
}

} // namespace
