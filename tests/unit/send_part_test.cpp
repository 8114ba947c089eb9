// Building the parts of a message: text-mode parts with their markers, and SMS-SUBMIT PDUs byte for byte.
#include "mlink/send_pdu.h"
#include "mlink/send_queue.h"
#include "mlink/send_text.h"

#include "mlink/state.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class SendPart : public ::testing::Test {
protected:
    temp_root root{0.01};

    void SetUp() override
    {
        sendqueue() = sendqueue_state{};
        mlink() = mlink_state{};
    }

    // A node as the queue leaves it: spans calculated for the given settings.
    static sendqueue_node make_node(int enctype, const std::string& text, const char* number, int pdu_mode = 0,
                                    int combine = 0)
    {
        mlink().pdu_mode_status_config = pdu_mode;
        mlink().pdu_combine_send = combine;
        sendqueue_node node;
        node.enctype = enctype;
        node.sms_text.assign(text.begin(), text.end());
        node.sms_text.push_back('\0');
        node.sms_len = static_cast<int>(text.size());
        std::snprintf(node.send_number, sizeof node.send_number, "%s", number);
        EXPECT_EQ(sendqueue_node_calc_spans(&node), 1);
        return node;
    }

    // What the scheduler does after a sent part.
    static void advance(sendqueue_node& node)
    {
        ++node.span;
        node.span_pos += node.last_span_len;
        node.last_span_len = 0;
    }

    static std::string pdu_of(sendqueue_node& node)
    {
        char out[512];
        EXPECT_EQ(PDU_format_data(out, sizeof out, &node), 1);
        std::string pdu = out;
        EXPECT_FALSE(pdu.empty());
        if (pdu.empty() || pdu.back() != '\x1a') {
            ADD_FAILURE() << "PDU without Ctrl-Z: " << pdu;
            return pdu;
        }
        pdu.pop_back();
        return pdu;
    }
};

TEST_F(SendPart, TextModePartsCarryTheirMarkers)
{
    sendqueue_node single = make_node(0, "hello", "+1555");
    EXPECT_EQ(textmode_build_part(&single), "hello");
    EXPECT_EQ(single.last_span_len, 5);

    // 8-bit, three parts: part 2 starts with its marker and holds at most 134 octets.
    std::string octets;
    for (int i = 0; i < 300; ++i) octets += static_cast<char>('a' + i % 26);
    sendqueue_node eight = make_node(1, octets, "+1555");
    ASSERT_EQ(eight.total_spans, 3);
    textmode_build_part(&eight);
    advance(eight);
    std::string part2 = textmode_build_part(&eight);
    EXPECT_EQ(part2, "(2of3)" + octets.substr(134, 134));

    // UCS2: part 1 of 2 starts with the marker in hex and holds at most 256 hex digits of text.
    std::string hex;
    for (int i = 0; i < 71; ++i) hex += "0041";
    sendqueue_node ucs2 = make_node(2, hex, "+1555");
    ASSERT_EQ(ucs2.total_spans, 2);
    std::string part1 = textmode_build_part(&ucs2);
    EXPECT_EQ(part1, "00280031006F006600320029" + hex.substr(0, 256));
}

// The capacity rule for ten parts or more: each part holds its real marker and stays within the
// message capacity, and the parts together carry the whole text, in every encoding.
TEST_F(SendPart, ManyPartsNeverExceedTheCapacity)
{
    struct many_case {
        int enctype;
        int length;
    } cases[] = {{0, 1540}, {0, 1700}, {1, 2010}, {2, 2560}, {0, 154 * 120}};
    for (const many_case& c : cases) {
        SCOPED_TRACE("enctype " + std::to_string(c.enctype) + " length " + std::to_string(c.length));
        std::string text;
        for (int i = 0; i < c.length; ++i) text += c.enctype == 2 ? "0123456789ABCDEF"[i % 16] : 'a' + i % 26;
        sendqueue_node node = make_node(c.enctype, text, "+1555");
        ASSERT_GE(node.total_spans, 10);
        std::string carried;
        for (int span = 1; span <= node.total_spans; ++span) {
            std::string part = textmode_build_part(&node);
            std::string marker = part_marker(c.enctype, span, node.total_spans);
            ASSERT_EQ(part.substr(0, marker.size()), marker);
            EXPECT_LE(static_cast<int>(part.size()), node.max_span_len);
            carried += part.substr(marker.size());
            advance(node);
        }
        EXPECT_EQ(carried, text);
    }
}

// With the GSM alphabet "[" is the pair 1B 3C. Placed where a part is cut, the pair moves whole into the
// next part (which may need one part more); every part still decodes on its own.
TEST_F(SendPart, EscapePairsAreNeverSplitAcrossParts)
{
    root.write_file("/var/config/api.conf", "sevenbit-charset=3gpp\n");
    struct split_case {
        const char* name;
        int pdu_mode, combine;
        int cut;  // codes in a full part
    } cases[] = {{"text mode", 0, 0, 154}, {"PDU with header", 1, 1, 153}, {"PDU with marker", 1, 0, 154}};
    for (const split_case& c : cases) {
        for (int parts : {2, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(parts) + " parts");
            // "[" as the last code but one of every full part, so its escape is the part's last code.
            std::string text;
            for (int p = 1; p < parts; ++p) text += std::string(static_cast<size_t>(c.cut - 1), 'a') + "[";
            text.resize(text.size() - 1);  // the text ends in an "a", so the last cut falls on the pair too
            text += "[b";
            sendqueue_node node = make_node(0, text, "+1555", c.pdu_mode, c.combine);
            std::string codes;
            for (int span = 1; span <= node.total_spans; ++span) {
                if (c.pdu_mode) pdu_of(node);
                else textmode_build_part(&node);
                std::string_view part(node.sms_text.data() + node.span_pos, static_cast<size_t>(node.last_span_len));
                ASSERT_FALSE(part.empty());
                EXPECT_NE(part.back(), '\x1b') << "part " << span << " ends in an escape";
                codes += part;
                advance(node);
            }
            EXPECT_EQ(codes, std::string(node.sms_text.data(), static_cast<size_t>(node.sms_len)));
        }
    }
}

TEST_F(SendPart, CarriageReturnsBecomeLineFeeds)
{
    std::string text = "a\rb\r\n";
    lame_imitation_tr(text, '\r', '\n');
    EXPECT_EQ(text, "a\nb\n\n");
}

TEST_F(SendPart, PhoneNumbersInSwappedNibbles)
{
    struct number_case {
        const char* number;
        const char* swapped;
    } cases[] = {{"+15551234567", "5155214365f7"}, {"0123456", "103254f6"}, {"1234", "2143"}, {"", ""}, {"7", "f7"}};
    for (const number_case& c : cases) {
        char out[64];
        ASSERT_EQ(PDU_format_phonenumber(c.number, out, sizeof out), 1) << c.number;
        EXPECT_STREQ(out, c.swapped) << c.number;
    }
    char small[6];
    EXPECT_EQ(PDU_format_phonenumber("12345", small, 6), -1);
    EXPECT_EQ(PDU_format_phonenumber("1234", small, 6), 1);
}

TEST_F(SendPart, SinglePartPdus)
{
    struct pdu_case {
        const char* what;
        int enctype;
        std::string text;
        const char* number;
        std::string pdu;
    } cases[] = {
        {"hello, 7-bit", 0, "hello", "+1 555 123 4567", "0001000b915155214365f7000005e8329bfd06"},
        {"national number", 0, "hello", "0123456", "00010007811032" "54f6000005e8329bfd06"},
        {"8-bit", 1, "\x01\x02\xff", "0123456", "0001000781103254f6000403" "0102ff"},
        {"UCS2", 2, "0041004200430044", "+1555", "00010004915155000808" "0041004200430044"},
    };
    for (pdu_case& c : cases) {
        SCOPED_TRACE(c.what);
        sendqueue_node node = make_node(c.enctype, c.text, c.number, 1, 1);
        EXPECT_EQ(node.total_spans, 1);
        EXPECT_EQ(pdu_of(node), c.pdu);
    }
    // The command length is the octet count without the service-centre octet.
    sendqueue_node hello = make_node(0, "hello", "+15551234567", 1, 1);
    char out[512];
    ASSERT_EQ(PDU_format_data(out, sizeof out, &hello), 1);
    EXPECT_EQ(static_cast<int>(std::strlen(out)) / 2 - 1, 18);
}

TEST_F(SendPart, ConcatenatedPdusShareTheReference)
{
    std::string text(200, 'a');
    sendqueue_node node = make_node(0, text, "+15551234567", 1, 1);
    ASSERT_EQ(node.total_spans, 2);
    ASSERT_EQ(node.span_pdu_ref, 5);
    const std::string head = "0041000b915155214365f70000";
    std::string first = pdu_of(node);
    EXPECT_EQ(first.substr(0, head.size()), head);
    EXPECT_EQ(first.substr(head.size(), 14), "a0" "0500030502" "01");
    EXPECT_EQ(node.last_span_len, 153);
    // 6 header octets and 153 septets after one fill bit fill 140 octets.
    EXPECT_EQ(first.size(), head.size() + 2 + 2 * 140);
    // The first septet follows the fill bit: 'a' (0x61) shifted by one is c2.
    EXPECT_EQ(first.substr(head.size() + 14, 2), "c2");
    advance(node);
    std::string second = pdu_of(node);
    EXPECT_EQ(second.substr(head.size(), 14), "36" "0500030502" "02");
    EXPECT_EQ(node.last_span_len, 47);
}

TEST_F(SendPart, PdusWithoutConcatenationCarryTheMarker)
{
    std::string text(200, 'a');
    sendqueue_node node = make_node(0, text, "+15551234567", 1, 0);
    ASSERT_EQ(node.total_spans, 2);
    const std::string head = "0001000b915155214365f70000";
    std::string first = pdu_of(node);
    EXPECT_EQ(first.substr(0, head.size() + 2), head + "a0");  // 154 + 6
    EXPECT_EQ(node.last_span_len, 154);
    // "(1of2)" packed: ( 1 o f 2 ) = 28 31 6f 66 32 29.
    EXPECT_EQ(first.substr(head.size() + 2, 12), "a8d8db2c4b85");
    advance(node);
    std::string second = pdu_of(node);
    EXPECT_EQ(second.substr(0, head.size() + 2), head + "34");  // 46 + 6
    EXPECT_EQ(node.last_span_len, 46);
}

TEST_F(SendPart, RefusedNumbersGiveNoPdu)
{
    mlink().max_digits = 10;
    sendqueue_node abroad = make_node(0, "hello", "+441234567890", 1, 1);
    char out[512];
    EXPECT_EQ(PDU_format_data(out, sizeof out, &abroad), 0);
    EXPECT_NE(root.syslog().find("International messaging is disabled, message cannot be sent."), std::string::npos);

    sendqueue_node home = make_node(0, "hello", "0123456789", 1, 1);
    EXPECT_EQ(PDU_format_data(out, sizeof out, &home), 1);

    sendqueue_node letters = make_node(0, "hello", "abc", 1, 1);
    EXPECT_EQ(PDU_format_data(out, sizeof out, &letters), 0);

    char small[199];
    EXPECT_EQ(PDU_format_data(small, sizeof small, &home), -1);
}

} // namespace
