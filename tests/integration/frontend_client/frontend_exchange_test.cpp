// The datagram exchange with msghub's front-end socket, against the fake peer.
#include "tools/frontend_client/frontend_exchange.h"

#include "support/fake_frontend_peer.h"

#include <gtest/gtest.h>

TEST(FrontendExchange, SendsLengthThenBodyAndTakesTheReply)
{
    temp_root root;
    fake_frontend_peer peer(
        root, [](const std::string& body) { return frontend_reply{body == "save-address-book ^|^" ? "SUCCESS" : ""}; });
    ASSERT_TRUE(peer.bound());
    exchange_result saved = frontend_request("save-address-book ^|^", 10);
    EXPECT_EQ(saved.status, exchange_status::replied);
    EXPECT_EQ(saved.reply, "SUCCESS");
    // An empty reply datagram is a reply too (msghub answers a dispatched send that way).
    exchange_result empty = frontend_request("CSVFILE", 10);
    EXPECT_EQ(empty.status, exchange_status::replied);
    EXPECT_EQ(empty.reply, "");
    auto seen = peer.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].length, "21");
    EXPECT_EQ(seen[0].body, "save-address-book ^|^");
    EXPECT_EQ(seen[1].length, "7");
}

TEST(FrontendExchange, TellsSilenceFromAnAbsentServer)
{
    temp_root root(0.01);
    {
        fake_frontend_peer peer(root, [](const std::string&) { return frontend_reply{"", std::nullopt, true}; });
        ASSERT_TRUE(peer.bound());
        // Ten seconds of the instance's clock: a tenth of a second here.
        EXPECT_EQ(frontend_request("save-address-book ^|^", 10).status, exchange_status::timed_out);
    }
    EXPECT_EQ(frontend_request("save-address-book ^|^", 10).status, exchange_status::not_listening);
}

TEST(FrontendExchange, RefusesABodyTheLengthDatagramCannotAnnounce)
{
    temp_root root;
    fake_frontend_peer peer(root);
    exchange_result r = frontend_request(std::string(frontend_max_body + 1, 'x'), 10);
    EXPECT_EQ(r.status, exchange_status::failed);
    EXPECT_TRUE(peer.requests().empty());
}
