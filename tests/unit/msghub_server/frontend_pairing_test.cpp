// The pairing of the front end's length and body datagrams by sender: interleaved senders each get
// their own body at their own length, a late body never becomes someone else's, a length expires alone.
#include "msghub/server/frontend_pairing.h"

#include <gtest/gtest.h>

namespace {

using kind = frontend_datagram::kind;

TEST(FrontendPairing, EachBodyIsPairedWithItsSendersLength)
{
    frontend_pairs pairs;
    EXPECT_EQ(take_frontend_datagram(pairs, "A", "7", 0).what, kind::length_taken);
    EXPECT_EQ(take_frontend_datagram(pairs, "B", "3", 0).what, kind::length_taken);
    EXPECT_EQ(take_frontend_datagram(pairs, "C", "10", 0).what, kind::length_taken);
    // Bodies come in another order than their lengths; each is cut to its own sender's length.
    frontend_datagram b = take_frontend_datagram(pairs, "B", "foo bar", 0);
    EXPECT_EQ(b.what, kind::body);
    EXPECT_EQ(b.body, "foo");
    frontend_datagram c = take_frontend_datagram(pairs, "C", "del-sms phone_book x^|^", 0);
    EXPECT_EQ(c.body, "del-sms ph");
    frontend_datagram a = take_frontend_datagram(pairs, "A", "foo bar", 0);
    EXPECT_EQ(a.body, "foo bar");
    EXPECT_TRUE(pairs.by_sender.empty());

    // The datagram after a length is its body whatever it looks like; a body ends at a NUL.
    take_frontend_datagram(pairs, "A", "2", 0);
    EXPECT_EQ(take_frontend_datagram(pairs, "A", "12", 0).body, "12");
    take_frontend_datagram(pairs, "A", "0", 0);
    frontend_datagram empty = take_frontend_datagram(pairs, "A", "", 0);
    EXPECT_EQ(empty.what, kind::body);
    EXPECT_EQ(empty.body, "");
    take_frontend_datagram(pairs, "A", "5", 0);
    EXPECT_EQ(take_frontend_datagram(pairs, "A", std::string("ab\0cd", 5), 0).body, "ab");

    // Without a length waiting, only 1 to 6 digits are a length.
    for (const char* bad : {"", "hello", "12ab", "1234567", "-1"})
        EXPECT_EQ(take_frontend_datagram(pairs, "A", bad, 0).what, kind::bad_length) << bad;
    EXPECT_TRUE(pairs.by_sender.empty());
}

TEST(FrontendPairing, ALengthWithoutItsBodyExpiresAlone)
{
    frontend_pairs pairs;
    EXPECT_FALSE(next_frontend_deadline(pairs));
    take_frontend_datagram(pairs, "A", "4", 10);
    take_frontend_datagram(pairs, "B", "4", 11);
    EXPECT_EQ(next_frontend_deadline(pairs), 10 + frontend_body_wait);
    EXPECT_TRUE(expire_frontend_lengths(pairs, 10 + frontend_body_wait - 0.1).empty());
    EXPECT_EQ(expire_frontend_lengths(pairs, 10 + frontend_body_wait), std::vector<std::string>{"A"});
    EXPECT_EQ(next_frontend_deadline(pairs), 11 + frontend_body_wait);
    // A's late body is no body of B's: it is a datagram of its own (no valid length).
    EXPECT_EQ(take_frontend_datagram(pairs, "A", "ping", 12).what, kind::bad_length);
    EXPECT_EQ(take_frontend_datagram(pairs, "B", "pong", 12).body, "pong");
}

TEST(FrontendPairing, AFullTableGivesUpItsOldestLength)
{
    frontend_pairs pairs;
    for (size_t i = 0; i < frontend_waiting_max; ++i)
        EXPECT_FALSE(take_frontend_datagram(pairs, "s" + std::to_string(i), "1", static_cast<double>(i)).displaced);
    frontend_datagram d = take_frontend_datagram(pairs, "new", "1", 1000);
    EXPECT_EQ(d.what, kind::length_taken);
    EXPECT_EQ(d.displaced, "s0");
    EXPECT_EQ(pairs.by_sender.size(), frontend_waiting_max);
    EXPECT_EQ(take_frontend_datagram(pairs, "s1", "x", 1000).what, kind::body);
}

} // namespace
