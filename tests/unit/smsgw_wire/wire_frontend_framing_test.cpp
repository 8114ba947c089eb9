// The front-end framing: a length datagram announces the body that follows.
#include "common/wire/frontend_framing.h"

#include <gtest/gtest.h>

namespace {

// Checks the decimal length sent ahead of a body and how the receiver uses it to cut the body out.
// A length has at most six digits, so a body of 1000000 bytes gets an empty datagram.
TEST(FrontendFramingWire, LengthDatagramIsTheBodySizeInDecimal)
{
    EXPECT_EQ(frontend_length_datagram("get-sms"), "7");
    EXPECT_EQ(frontend_length_datagram(""), "0");
    EXPECT_EQ(frontend_length_datagram(std::string(999999, 'x')), "999999");
    EXPECT_EQ(frontend_length_datagram(std::string(1000000, 'x')), "");
}

TEST(FrontendFramingWire, RoundTripAndWhatIsNoLength)
{
    for (const std::string& body : {std::string(), std::string("send-sms /tmp/req-0-2"), std::string(5120, 'a')}) {
        auto length = parse_frontend_length(frontend_length_datagram(body));
        ASSERT_TRUE(length);
        // Bytes after the announced length must be left off.
        EXPECT_EQ(frontend_body(body + "trailing", *length), body);
    }
    // Seven digits, a sign, a blank or a stray letter each make the length invalid.
    for (const char* bad : {"", "1234567", "12a", "-1", " 5"})
        EXPECT_FALSE(parse_frontend_length(bad)) << bad;
}

} // namespace
