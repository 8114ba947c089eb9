// The pure readers of the server's peers: the field splitters, received-message records split on
// the exact separator, the action buffer's bounds, front-end lengths and routes, LB messages.
#include "msghub/server/datagrams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds literal datagrams to the parsers and compares the fields they return; no socket is opened
// and no state passes from one case to the next. The splitters come first, then the
// received-message record and the action buffer built from it, then the dispatch that recognises
// such records among other reports, and last the front-end and LB forms. The split helper takes
// its text by value because split_fields needs a writable buffer and returns pointers into it,
// which are copied to strings before the buffer goes away.
std::vector<std::string> split(std::string text, const char* delimiters, int* result = nullptr)
{
    // Room for six fields and the null pointer that ends the list.
    char* fields[7];
    int count = -1;
    int r = split_fields(text.data(), fields, count, delimiters);
    if (result) *result = r;
    EXPECT_EQ(fields[count], nullptr);
    return std::vector<std::string>(fields, fields + count);
}

TEST(SplitFields, StandardTokenizerKeepsSixFields)
{
    using V = std::vector<std::string>;
    // The delimiters are a set of single characters, so "^|^", "||" and "^" all separate alike and
    // a run of them gives no empty field.
    EXPECT_EQ(split("a^|^b||c^d", "^|"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(split("  LB_OK   request ", " "), (V{"LB_OK", "request"}));
    // The seventh and eighth words are dropped, not joined to the sixth.
    EXPECT_EQ(split("1 2 3 4 5 6 7 8", " "), (V{"1", "2", "3", "4", "5", "6"}));
    int r = 0;
    EXPECT_TRUE(split("^|^|", "^|", &r).empty());
    EXPECT_EQ(r, -1);

    // The count is both input and output: three tokens on top of 3 give 6. A text without tokens
    // sets it to 0 instead of leaving the 6.
    int count = 3;
    EXPECT_EQ(count_tokens("a b  c", " ", count), 1);
    EXPECT_EQ(count, 6) << "adds to the count";
    EXPECT_EQ(count_tokens("   ", " ", count), 1);
    EXPECT_EQ(count, 0);
}

TEST(ReceivedRecordSplit, SplitOnTheExactSeparator)
{
    struct record_case {
        std::string record;
        int fields;
        std::string sender, text, encoding; // when the record is complete
    };
    // The encoding is what follows the last inner separator and the text is everything between the
    // time and it, so "x^|^y^|^1^|^1" gives the text "x^|^y^|^1". A missing closing separator is
    // accepted. In "t^|^|^" the last three characters count as the closing one, which leaves "t^|"
    // as the fourth field and no text.
    const record_case cases[] = {
        {"SMSG0^|^+15551234567^|^d^|^10:20:30^|^hello^|^0^|^", 6, "+15551234567", "hello", "0"},
        {"SMSG0^|^+1^|^d^|^t^|^a|b^c^|^2^|^", 6, "+1", "a|b^c", "2"},
        {"SMSG0^|^+1^|^d^|^t^|^x^|^y^|^1^|^1^|^", 6, "+1", "x^|^y^|^1", "1"},
        {"SMSG0^|^+1^|^d^|^t^|^^|^0^|^", 6, "+1", "", "0"},
        {"SMSG0^|^+1^|^d^|^t^|^no end^|^1", 6, "+1", "no end", "1"},
        {"SMSG0^|^+1^|^d^|^t^|^|^|^0^|^", 6, "+1", "|", "0"},
        {"SMSG0^|^+1^|^d^|^t^|^text^|^", 5, "", "", ""},
        {"SMSG0^|^+1^|^d^|^t^|^|^", 4, "", "", ""},
        {"SMSG0^|^+1^|^08/12/15", 3, "", "", ""},
        {"SMSG0", 1, "", "", ""},
        {"", 0, "", "", ""},
    };
    for (const record_case& c : cases) {
        int fields = -1;
        std::optional<received_record> r = split_received_record(c.record, &fields);
        // The number of fields is reported for incomplete records too, where no record is
        // returned.
        EXPECT_EQ(fields, c.fields) << c.record;
        EXPECT_EQ(r.has_value(), c.fields == 6) << c.record;
        if (!r) continue;
        EXPECT_EQ(r->tag, "SMSG0");
        EXPECT_EQ(r->sender, c.sender) << c.record;
        EXPECT_EQ(r->date, "d") << c.record;
        EXPECT_EQ(r->text, c.text) << c.record;
        EXPECT_EQ(r->encoding, c.encoding) << c.record;
    }
    // Checked apart from the loop, since the times in the table differ and it has no column for
    // them.
    EXPECT_EQ(split_received_record("SMSG0^|^+1^|^08/12/15^|^10:20:30^|^x^|^0^|^")->time, "10:20:30");
}

TEST(ReceivedRecordSplit, ActionBufferCutsSenderAndText)
{
    // Sender and text are longer than their places in the buffer. The sender starts at byte 2 and
    // keeps 49 of 60 characters plus a NUL, which fills the bytes up to 52; the text starts there
    // and keeps 347 of 400.
    received_record r{"SMSG0", std::string(60, 'n'), "d", "t", std::string(400, 'x'), "2"};
    std::string b = build_action_buffer(r);
    ASSERT_EQ(b.size(), action_buffer_size);
    EXPECT_EQ(b[0], '0');
    EXPECT_EQ(b[1], '2');
    EXPECT_EQ(std::string(b.c_str() + 2), std::string(49, 'n'));
    EXPECT_EQ(std::string(b.c_str() + 52), std::string(347, 'x'));
    EXPECT_EQ(b.back(), '\0');

    // Without a digit after "SMSG" and without an encoding the first two bytes stay NUL, and the
    // buffer still has its full size.
    std::string empty = build_action_buffer(received_record{"SMSG", "", "", "", "", ""});
    EXPECT_EQ(empty, std::string(action_buffer_size, '\0'));
}

TEST(ReportDispatch, KindsInOrder)
{
    EXPECT_EQ(dispatch_report("P_JB").kind, report_kind::job_request);
    // API outcomes and received messages both begin with "SMSG"; what follows it decides the kind,
    // and the processor gets the text without that prefix.
    report_action api = dispatch_report("SMSGapi 17 1");
    EXPECT_EQ(api.kind, report_kind::api_outcome);
    EXPECT_EQ(api.processor_text, "api 17 1");
    report_action rec = dispatch_report("SMSG0^|^+1^|^d^|^t^|^hi^|^0^|^");
    EXPECT_EQ(rec.kind, report_kind::received_message);
    ASSERT_TRUE(rec.record.has_value());
    EXPECT_EQ(rec.record->text, "hi");
    report_action other = dispatch_report("XYZ");
    EXPECT_EQ(other.kind, report_kind::other);
    EXPECT_EQ(other.processor_text, "");
}

TEST(FrontEndFraming, Lengths)
{
    struct length_case {
        std::string datagram;
        std::optional<size_t> length;
    };
    // The whole datagram must be one to six digits. Leading zeros count towards the six, and a
    // length of 0 is valid, unlike the empty result for a refused datagram.
    const length_case cases[] = {
        {"10", 10},
        {"0", 0},
        {"999999", 999999},
        {"000012", 12},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {" 12", std::nullopt},
        {"-1", std::nullopt},
        {"1234567", std::nullopt},
        {"send-sms", std::nullopt},
    };
    for (const length_case& c : cases)
        EXPECT_EQ(parse_frontend_length(c.datagram), c.length) << c.datagram;
    EXPECT_EQ(frontend_body("0123456789ABCDEFGHIJ", 10), "0123456789");
    // A body shorter than its announced length is kept as it is, without padding.
    EXPECT_EQ(frontend_body("abc", 10), "abc");
}

TEST(FrontEndFraming, Routes)
{
    EXPECT_EQ(classify_frontend_body("send-sms /tmp/x"), frontend_route::send_sms);
    EXPECT_EQ(classify_frontend_body("CSVFILE"), frontend_route::csv_import);
    EXPECT_EQ(classify_frontend_body("CSVEXPORT"), frontend_route::csv_export);
    EXPECT_EQ(classify_frontend_body("DialoutRequest /dev/ttyS0"), frontend_route::dialout_request);
    EXPECT_EQ(classify_frontend_body("DialoutRelease /dev/ttyS0"), frontend_route::dialout_release);
    // A body that starts with none of the words above is a command, even an empty one.
    EXPECT_EQ(classify_frontend_body("get-sms x"), frontend_route::command);
    EXPECT_EQ(classify_frontend_body(""), frontend_route::command);
    EXPECT_EQ(dialout_device("DialoutRequest /dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(dialout_device("DialoutRequest"), "");
}

TEST(LbMessages, Shapes)
{
    struct lb_case {
        std::string datagram;
        lb_kind kind;
        bool request;
        long msg_id;
        int status;
        int remote_id;
        std::string addr;
        int remote_value;
    };
    // Two words ask for a job, three or more make a report. "requests" passes as "request" because
    // only its beginning is compared. With status 0 the last word is split at its colons into
    // address, remote id 44 and value 55; with status 1 it is a plain number, so "321" becomes the
    // remote id. In the last row reading ends at the NUL, which leaves just "LB_OK".
    const lb_case cases[] = {
        {"LB_OK", lb_kind::job_request, false, 0, 0, 0, "", 0},
        {"LB_OK request", lb_kind::job_request, true, 0, 0, 0, "", 0},
        {"LB_OK requests", lb_kind::job_request, true, 0, 0, 0, "", 0},
        {"LB_OK other", lb_kind::ignored, false, 0, 0, 0, "", 0},
        {"LB_OK LB_UP", lb_kind::ignored, false, 0, 0, 0, "", 0},
        {"LB_UP", lb_kind::ignored, false, 0, 0, 0, "", 0},
        {"request 1 2 3", lb_kind::ignored, false, 0, 0, 0, "", 0},
        {"LB_OK request 17 2 x", lb_kind::report, true, 17, 2, 0, "", 0},
        {"LB_OK report 9 0 10.1.2.3:44:55", lb_kind::report, false, 9, 0, 44, "10.1.2.3", 55},
        {"LB_OK report 9 0 10.1.2.3", lb_kind::report, false, 9, 0, 0, "10.1.2.3", 0},
        {"LB_OK report 9 1 321", lb_kind::report, false, 9, 1, 321, "", 0},
        {"LB_OK request 0 -1 ERROR", lb_kind::report, true, 0, -1, 0, "", 0},
        {"LB_OK request 5", lb_kind::report, true, 5, 0, 0, "", 0},
        {"LB_OK request 5 1", lb_kind::report, true, 5, 1, 0, "", 0},
        {"LB_OK a 1 2 3 4", lb_kind::ignored, false, 0, 0, 0, "", 0},
        {std::string("LB_OK\0 request 1 2 3", 20), lb_kind::job_request, false, 0, 0, 0, "", 0},
    };
    for (const lb_case& c : cases) {
        lb_message m = parse_lb_datagram(c.datagram);
        EXPECT_EQ(m.kind, c.kind) << c.datagram;
        // Only reports carry further fields, so the other rows are checked by kind alone.
        if (m.kind != lb_kind::report) continue;
        EXPECT_EQ(m.request, c.request) << c.datagram;
        EXPECT_EQ(m.msg_id, c.msg_id) << c.datagram;
        EXPECT_EQ(m.status, c.status) << c.datagram;
        EXPECT_EQ(m.remote_id, c.remote_id) << c.datagram;
        EXPECT_EQ(m.remote_addr, c.addr) << c.datagram;
        EXPECT_EQ(m.remote_value, c.remote_value) << c.datagram;
    }
    EXPECT_EQ(parse_lb_datagram(std::string(63, 'x') + "LB_OK").kind, lb_kind::ignored) << "beyond 63 bytes";
}

} // namespace
