// Final result codes in the modem's output, and the send errors that end a message's tries.
#include "mlink/final_results.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FinalResults, OnlyWholeLinesThatHaveEndedCount)
{
    const struct {
        std::string text;
        final_result_kind kind;
        int code;
    } cases[] = {
        {"\r\nOK\r\n", final_result_kind::ok, -1},
        {"AT+CMGS=\"+1555\"\r\r\nERROR\r\n", final_result_kind::error, -1},
        {"\r\n+CMS ERROR: 305\r\n", final_result_kind::cms_error, 305},
        {"\r\n+CME ERROR: 515\r\n", final_result_kind::cme_error, 515},
        {"\r\n+CMS ERROR:42 \r", final_result_kind::cms_error, 42},
        {"\r\n+CMT: ,23\r\n0791\r\n\r\nOK\r\n", final_result_kind::ok, -1}, // after unsolicited lines
        {"\r\n+CMT: \"+1555\",,\"26/12/21,10:00:00+00\"\r\nOK\r\n", final_result_kind::none, -1}, // a text "OK"
        {"\r\n+CMT: \"+1555\",,\"26/12/21,10:00:00+00\"\r\nERROR\r\n\r\n> ", final_result_kind::none, -1},
        {"\r\n+CMS ERROR: 30", final_result_kind::none, -1},                // its line goes on
        {"\r\nOK", final_result_kind::none, -1},
        {"\r\n> ", final_result_kind::none, -1},
        {"\r\n+CMGS: 12\r\n", final_result_kind::none, -1},
        {"\r\nNOT OK\r\n", final_result_kind::none, -1},
        {"\r\n+CMS ERROR: busy\r\n", final_result_kind::none, -1},
        {"", final_result_kind::none, -1},
    };
    for (const auto& c : cases) {
        final_result r = find_final_result(c.text);
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.code, c.code) << c.text;
    }
}

TEST(FinalResults, SendErrorsThatSayTheMessageCanNeverGo)
{
    for (int code : {1, 21, 28, 38, 96, 97, 300, 301, 302, 303, 304, 305})
        EXPECT_TRUE(send_refused_for_good({final_result_kind::cms_error, code})) << code;
    // Congestion, temporary failures, the SIM or the network not ready, the unknown error: worth a retry.
    for (int code : {0, 41, 42, 47, 310, 314, 322, 331, 332, 500, 512, 513, 3050})
        EXPECT_FALSE(send_refused_for_good({final_result_kind::cms_error, code})) << code;
    EXPECT_FALSE(send_refused_for_good({final_result_kind::cme_error, 305})) << "a +CME ERROR is the modem's, retried";
    EXPECT_FALSE(send_refused_for_good({final_result_kind::error, -1}));
    EXPECT_FALSE(send_refused_for_good({}));
}

} // namespace
