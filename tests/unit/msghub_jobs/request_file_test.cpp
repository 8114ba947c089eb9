// Request files: the field splitter, the text and binary forms, the numbers of a job's name and the
// paths a request may name.
#include "msghub/jobs/request_file.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SplitField, CutsAtTheFirstDelimiter)
{
    // An empty rest and no rest differ: "a)|(" ends in a delimiter and leaves "", while "abc" has
    // none and leaves nullopt. A one-character delimiter in last place is the exception and gives
    // nullopt too.
    struct split_case {
        const char* source;
        const char* delimiter;
        const char* field;
        std::optional<std::string> rest;
    };
    const split_case cases[] = {
        {"a)|(b)|(c", ")|(", "a", "b)|(c"},
        {"a)|(", ")|(", "a", ""},
        {"abc", ")|(", "abc", std::nullopt},
        {"", ")|(", "", std::nullopt},
        {")|(x", ")|(", "", "x"},
        {"ab,", ",", "ab", std::nullopt}, // a one-character delimiter on the last character
        {"a,b", ",", "a", "b"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a call which leaves the output untouched fails the comparison.
        std::string out = "left over";
        auto rest = split_field(std::string_view(c.source), c.delimiter, out);
        EXPECT_EQ(out, c.field) << c.source;
        EXPECT_EQ(rest ? std::optional<std::string>(std::string(*rest)) : std::nullopt, c.rest) << c.source;
    }
    // A source of nullopt, such as the rest of an exhausted split, gives an empty field and again
    // no rest, so calls can be chained without checking between them.
    std::string out = "left over";
    EXPECT_FALSE(split_field(std::nullopt, ")|(", out));
    EXPECT_EQ(out, "");
}

TEST(ParseJobName, TheKindSaysWhichNumbersTheNameCarries)
{
    using k = job_name_kind;
    // For a refused name only ok is compared; the zeros in those rows are placeholders.
    struct name_case {
        const char* name;
        job_name_kind kind;
        bool ok;
        uint32_t msg_id;
        int modem;
        int priority;
    };
    // Without an id the numbers are modem, then priority; with an id they are id, modem, priority.
    // So "-0-3" read with an id gives id 0, modem 3 and the default priority 2. Missing numbers
    // default to 0, 0 and 2, and a priority written as 0 also becomes 2. The refused rows include
    // an id one past the 32-bit maximum, priority 4, modem 256, an empty number, a sign and blanks
    // on either side.
    const name_case cases[] = {
        {"/tmp/req7-0-3", k::without_id, true, 0, 0, 3},
        {"/tmp/req7-5-0-3", k::with_id, true, 5, 0, 3},
        {"/tmp/req7-0-3", k::with_id, true, 0, 3, 2}, // read as an API name the numbers shift
        {"/tmp/req7", k::without_id, true, 0, 0, 2},
        {"/tmp/req7", k::with_id, true, 0, 0, 2},
        {"/tmp/req7-77", k::with_id, true, 77, 0, 2},
        {"/tmp/req7-0-0", k::without_id, true, 0, 0, 2},
        {"/tmp/req7-4294967295-0-1", k::with_id, true, 4294967295u, 0, 1},
        {"/tmp/req7-1-0-3-9", k::with_id, true, 1, 0, 3}, // numbers beyond the third are not read
        {"/tmp/req7-4294967296-0-1", k::with_id, false, 0, 0, 0},
        {"/tmp/req7-0-4", k::without_id, false, 0, 0, 0},
        {"/tmp/req7-256-1", k::without_id, false, 0, 0, 0},
        {"/tmp/req7-x-1", k::without_id, false, 0, 0, 0},
        {"/tmp/req7--1", k::without_id, false, 0, 0, 0},
        {"/tmp/req7-0-+3", k::without_id, false, 0, 0, 0},
        {"/tmp/req7-0- 3", k::without_id, false, 0, 0, 0},
        {"/tmp/req7-0-3 ", k::without_id, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        job_name n = parse_job_name(c.name, c.kind);
        EXPECT_EQ(n.ok, c.ok) << c.name;
        if (!c.ok || !n.ok) continue;
        EXPECT_EQ(n.msg_id, c.msg_id) << c.name;
        EXPECT_EQ(n.modem_index, c.modem) << c.name;
        EXPECT_EQ(n.priority, c.priority) << c.name;
    }
}

TEST(ReadRequestText, WellFormedRequests)
{
    // The stated length decides where a section ends: NAME has ten characters but states 8, so
    // "0^|^Bob^" is kept and "|^" dropped. GROUP with length 0 is present and empty, which differs
    // from an absent section.
    request_parse p = read_request_text("alice)|(0)|(5)|(hello)|(NUMBER:7:+155512)|(NAME:8:0^|^Bob^|^)|(GROUP:0:");
    ASSERT_EQ(p.error, request_error::none);
    EXPECT_EQ(p.request.user, "alice");
    EXPECT_EQ(p.request.enctype, 0);
    EXPECT_EQ(p.request.text, "hello");
    EXPECT_EQ(p.request.number, "+155512");
    EXPECT_EQ(p.request.name, "0^|^Bob^");
    EXPECT_EQ(p.request.group, "");

    // No sections and no final separator; a section in another section's place does not count.
    p = read_request_text("u)|(2)|(4)|(0041");
    ASSERT_EQ(p.error, request_error::none);
    EXPECT_EQ(p.request.text, "0041");
    EXPECT_FALSE(p.request.number || p.request.name || p.request.group);
    // The places are fixed as NUMBER, NAME, GROUP. GROUP stands in the first place and NUMBER in
    // the third, so both are ignored; NAME is in its own place, and its blank length reads as an
    // empty value.
    p = read_request_text("u)|(0)|(1)|(x)|(GROUP:2:g1)|(NAME::)|(NUMBER:3:123");
    ASSERT_EQ(p.error, request_error::none);
    EXPECT_FALSE(p.request.number);
    EXPECT_FALSE(p.request.group);
    EXPECT_EQ(p.request.name, "");

    // A text may hold the separator; a longer one than its length is cut to it; a user name to 49
    // characters.
    p = read_request_text("u)|(0)|(5)|(a)|(b)|()|()|(GROUP:1:g");
    ASSERT_EQ(p.error, request_error::none);
    EXPECT_EQ(p.request.text, "a)|(b");
    EXPECT_EQ(p.request.group, "g");
    p = read_request_text(std::string(60, 'u') + ")|(0)|(2)|(hello");
    ASSERT_EQ(p.error, request_error::none);
    EXPECT_EQ(p.request.text, "he");
    EXPECT_EQ(p.request.user.size(), 49u);
}

TEST(ReadRequestText, BadRequestsAreRefused)
{
    struct bad_case {
        std::string text;
        request_error error;
    };
    // A length that does not fit 32 bits is a bad number, while 2147483647 fits and fails only
    // because the text is shorter. A lone user name fails on the absent number after it. One
    // faulty section refuses the whole request, even after a valid NUMBER, as the last row shows
    // with 5 stated and 4 present.
    const bad_case cases[] = {
        {"", request_error::empty},
        {"u", request_error::bad_number},
        {"u)|(0)|(-1)|(x", request_error::negative_length},
        {"u)|(0)|(99999999999)|(x", request_error::bad_number},
        {"u)|(0)|(2147483647)|(x", request_error::truncated},
        {"u)|(0)|(6)|(hello", request_error::truncated},
        {"u)|(zero)|(1)|(x", request_error::bad_number},
        {"u)|(0)|(1)|(x)|(NUMBER:9:123", request_error::truncated},
        {"u)|(0)|(1)|(x)|(NUMBER:-3:123", request_error::negative_length},
        {"u)|(0)|(1)|(x)|(NUMBER:3", request_error::truncated},
        {"u)|(0)|(1)|(x)|(NUMBER:a:123", request_error::bad_number},
        {"u)|(0)|(1)|(x)|(NUMBER:3:123)|(NAME:5:0^|^", request_error::truncated},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_request_text(c.text).error, c.error) << c.text;
}

TEST(BinaryRequest, WrittenAndReadBack)
{
    send_request r;
    r.user = "bob";
    r.enctype = 1;
    // The explicit 7 keeps the zero byte inside the string; a plain literal would stop at "a". The
    // separator in the text must also survive, as the binary form goes by length.
    r.text = std::string("a\0b)|(c", 7);
    r.group = "g1^|^g2";
    r.number = "";
    std::string bytes = request_binary_bytes(r);
    // User field 50, encoding 4, length 4 and text 7 end at 65. The empty NUMBER section adds its
    // tag and length, 11 bytes, up to 76, and GROUP adds 17 for a total of 93. The unset name
    // writes nothing.
    ASSERT_EQ(bytes.size(), 50u + 4 + 4 + 7 + (7 + 4) + (6 + 4 + 7));
    int32_t enctype = 0, length = 0;
    // Copied rather than read through a cast, because offset 50 is not aligned for a 32-bit
    // integer.
    std::memcpy(&enctype, bytes.data() + 50, 4);
    std::memcpy(&length, bytes.data() + 54, 4);
    EXPECT_EQ(enctype, 1);
    EXPECT_EQ(length, 7);
    // NUMBER directly follows the text although group was assigned first: the file's order is
    // fixed, not that of assignment.
    EXPECT_EQ(bytes.substr(65, 7), "NUMBER:");

    request_parse back = read_request_binary(bytes);
    ASSERT_EQ(back.error, request_error::none);
    EXPECT_EQ(back.request.user, r.user);
    EXPECT_EQ(back.request.enctype, r.enctype);
    EXPECT_EQ(back.request.text, r.text);
    EXPECT_EQ(back.request.number, r.number);
    EXPECT_FALSE(back.request.name);
    EXPECT_EQ(back.request.group, r.group);

    // Every cut inside the text, a tag or a section is refused; cuts between sections read what is whole.
    for (size_t n = 0; n < bytes.size(); ++n) {
        request_parse cut = read_request_binary(std::string_view(bytes).substr(0, n));
        bool between = n == 65 || n == 76;
        EXPECT_EQ(cut.error == request_error::none, between) << n;
    }
}

TEST(BinaryRequest, NegativeLengthsAreRefused)
{
    send_request r;
    r.text = "hi";
    r.number = "12";
    std::string bytes = request_binary_bytes(r);
    // Separate copies, so that each holds a single bad length and the error can come from nowhere
    // else.
    std::string bad_text = bytes, bad_section = bytes;
    const int32_t minus = -1;
    std::memcpy(bad_text.data() + 54, &minus, 4);
    // The text "hi" ends at 60 and the tag "NUMBER:" takes 7 bytes, which puts the section's
    // length at 67.
    std::memcpy(bad_section.data() + 60 + 7, &minus, 4);
    EXPECT_EQ(read_request_binary(bad_text).error, request_error::negative_length);
    EXPECT_EQ(read_request_binary(bad_section).error, request_error::negative_length);
}

TEST(SectionElements, ALastElementWithoutItsSeparatorCounts)
{
    using v = std::vector<std::string>;
    // A separator closes an element and does not open another, so a trailing one adds nothing; an
    // empty element that is closed, as in the third line, still counts.
    EXPECT_EQ(section_elements("1^|^2^|^"), (v{"1", "2"}));
    EXPECT_EQ(section_elements("1^|^2"), (v{"1", "2"}));
    EXPECT_EQ(section_elements("0^|^^|^"), (v{"0", ""}));
    EXPECT_EQ(section_elements(""), v{});
}

// Only a regular file with one name, directly inside /tmp or /var/tmp, reached without a link in any
// component, is opened; everything else is refused and left as it was.
TEST(RequestPath, OnlyPlainFilesDirectlyInTheRequestDirectories)
{
    temp_root root;
    root.write_file("/tmp/req-0-2", "x");
    root.write_file("/var/tmp/req-0-2", "y");
    root.write_file("/var/config/trigger_ctrl", "store");
    std::filesystem::create_directories(root.path("/tmp/dir"));
    root.write_file("/tmp/dir/inner", "z");
    // System calls need the real location from root.path, while the request functions are given
    // the path as a request would name it.
    ASSERT_EQ(symlink(root.path("/var/config/trigger_ctrl").c_str(), root.path("/tmp/link-0-2").c_str()), 0);
    // A hard link is a regular file and no symbolic link, so only its count of names tells it
    // apart.
    ASSERT_EQ(link(root.path("/var/config/trigger_ctrl").c_str(), root.path("/tmp/hard-0-2").c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, so the refusal must also come
    // without blocking.
    ASSERT_EQ(mkfifo(root.path("/tmp/fifo").c_str(), 0600), 0);
    struct path_case {
        std::string path;
        request_access access;
    };
    // The last path is 100 characters long; its 95-character file name would be valid on usual
    // file systems, so the refusal comes from the request functions' own limit.
    const path_case cases[] = {
        {"/tmp/req-0-2", request_access::opened},    {"/var/tmp/req-0-2", request_access::opened},
        {"/tmp/missing", request_access::missing},   {"", request_access::refused},
        {"tmp/req-0-2", request_access::refused},    {"/tmp/../tmp/req-0-2", request_access::refused},
        {"/tmp/./req-0-2", request_access::refused}, {"/tmp//req-0-2", request_access::refused},
        {"/tmp/", request_access::refused},          {"/tmp/..", request_access::refused},
        {"/tmpx/req-0-2", request_access::refused},  {"/var/config/trigger_ctrl", request_access::refused},
        {"/tmp/dir/inner", request_access::refused}, {"/tmp/dir", request_access::refused},
        {"/tmp/link-0-2", request_access::refused},  {"/tmp/hard-0-2", request_access::refused},
        {"/tmp/fifo", request_access::refused},      {"/tmp/" + std::string(95, 'a'), request_access::refused},
    };
    // The order of the three calls matters. An opened file is removed, which frees its name for
    // create; a missing one has nothing to remove but can be created; a refused path fails all
    // three.
    for (const auto& c : cases) {
        opened_request file;
        EXPECT_EQ(open_request(c.path, file), c.access) << c.path;
        EXPECT_EQ(remove_request(c.path), c.access == request_access::opened) << c.path;
        EXPECT_EQ(create_request(c.path, "new"), c.access != request_access::refused) << c.path;
    }
    // The store was reachable by its own path, the symbolic link and the hard link, so unchanged
    // content shows that none of the calls wrote through any of them.
    EXPECT_EQ(root.read_file("/var/config/trigger_ctrl"), "store");
    EXPECT_TRUE(std::filesystem::is_symlink(root.path("/tmp/link-0-2")));
    EXPECT_EQ(root.read_file("/tmp/hard-0-2"), "store");
    EXPECT_EQ(root.read_file("/tmp/dir/inner"), "z");
    EXPECT_EQ(root.read_file("/tmp/req-0-2"), "new");

    // A request directory that is itself a link leads nowhere.
    std::filesystem::remove_all(root.path("/var/tmp"));
    // The old directory had to go first, since symlink fails on an existing name. The path below
    // now has an allowed spelling but leads to the store in /var/config.
    ASSERT_EQ(symlink(root.path("/var/config").c_str(), root.path("/var/tmp").c_str()), 0);
    opened_request file;
    EXPECT_EQ(open_request("/var/tmp/trigger_ctrl", file), request_access::refused);
    EXPECT_FALSE(remove_request("/var/tmp/trigger_ctrl"));
    EXPECT_FALSE(create_request("/var/tmp/trigger_ctrl", "new"));
    EXPECT_EQ(root.read_file("/var/config/trigger_ctrl"), "store");
}

} // namespace
