// The reports of mlink to msghub: the received-message record and the API outcome.
#include "common/wire/reports.h"

#include <gtest/gtest.h>

namespace {

// These tests fix the exact bytes of two reports and check that they can be read back. Received
// records are built, classified and split again, even when the text holds the separator. API
// outcomes are built from an id and a status, then parsed from well-formed and damaged datagrams.
TEST(ReportsWire, ReceivedRecordIsTaggedFieldsEachEndedBySeparator)
{
    received_record r{received_record_tag(0), "+15550001111", "21/12/26", "18:23:56", "hello", "0"};
    EXPECT_EQ(received_record_bytes(r), "SMSG0^|^+15550001111^|^21/12/26^|^18:23:56^|^hello^|^0^|^");
    EXPECT_EQ(classify_report(received_record_bytes(r)), report_kind::received_message);
}

TEST(ReportsWire, ReceivedRecordRoundTripsWithSeparatorsInTheText)
{
    // Each text holds the separator, part of it, or nothing. A splitter that ended the text at the
    // first separator would return "a" for "a^|^b" and take "b" as the encoding.
    for (const char* text : {"", "a^|^b", "^|^", "x|^", "trailing ^"}) {
        received_record r{"SMSG0", "+1555", "26/12/21", "00:00:00", text, "2"};
        auto back = split_received_record(received_record_bytes(r));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->tag, r.tag);
        EXPECT_EQ(back->sender, r.sender);
        EXPECT_EQ(back->date, r.date);
        EXPECT_EQ(back->time, r.time);
        EXPECT_EQ(back->text, r.text) << text;
        EXPECT_EQ(back->encoding, r.encoding);
    }
}

TEST(ReportsWire, ApiOutcomeIsTagIdAndStatus)
{
    EXPECT_EQ(api_outcome_report({17, 0}), "SMSGapi 17 0");
    // The largest 32-bit id and a negative status show that the id is printed unsigned and the
    // status signed.
    EXPECT_EQ(api_outcome_report({4294967295u, -1}), "SMSGapi 4294967295 -1");
    EXPECT_EQ(classify_report(api_outcome_report({17, 4})), report_kind::api_outcome);
    EXPECT_EQ(classify_report(job_request_report), report_kind::job_request);

    struct outcome_case {
        const char* datagram;
        std::optional<std::pair<uint32_t, int32_t>> outcome;
    };
    // Words after the status are ignored. A missing status, a negative or non-numeric id, an id
    // above 32 bits and another tag all give no outcome.
    const outcome_case cases[] = {
        {"SMSGapi 17 0", std::pair{17u, 0}},
        {"SMSGapi 4294967295 -1", std::pair{4294967295u, -1}},
        {"SMSGapi 5 606 more", std::pair{5u, 606}},
        {"SMSGapi 5", std::nullopt},
        {"SMSGapi -5 1", std::nullopt},
        {"SMSGapi x 1", std::nullopt},
        {"SMSGapi 99999999999 1", std::nullopt},
        {"SMSG0^|^", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_api_outcome(c.datagram);
        // This must stop the test on a mismatch, because c.outcome is dereferenced below on the
        // strength of got alone.
        ASSERT_EQ(got.has_value(), c.outcome.has_value()) << c.datagram;
        if (got) {
            EXPECT_EQ(got->msg_id, c.outcome->first) << c.datagram;
            EXPECT_EQ(got->status, c.outcome->second) << c.datagram;
        }
    }
}

} // namespace
