// The send request file: the text form a front end writes, the binary form msghub converts it to.
#include "common/wire/request_file.h"

#include <gtest/gtest.h>

#include <bit>

static_assert(std::endian::native == std::endian::little, "the literal layouts below are little-endian");

namespace {

using namespace std::string_literals;

send_request sample()
{
    send_request r;
    r.user = "admin";
    r.enctype = 0;
    r.text = "hi )|( there"; // the text may hold the separator: it is taken by its length
    r.number = "+15551234567^|^";
    r.name = "0^|^Bob^|^";
    r.group = "";
    return r;
}

TEST(RequestFileWire, TextFormIsFieldsJoinedBySeparatorWithEverySection)
{
    EXPECT_EQ(request_text_bytes(sample()),
              "admin)|(0)|(12)|(hi )|( there)|(NUMBER:15:+15551234567^|^)|(NAME:10:0^|^Bob^|^)|(GROUP:0:");
    send_request bare;
    bare.user = "u";
    bare.text = "x";
    EXPECT_EQ(request_text_bytes(bare), "u)|(0)|(1)|(x)|(NUMBER:0:)|(NAME:0:)|(GROUP:0:");
}

TEST(RequestFileWire, BinaryFormIsUserSlotNumbersTextAndTaggedSections)
{
    send_request r;
    r.user = "admin";
    r.enctype = 2;
    r.text = "0041";
    r.group = "g1^|^";
    std::string expected = "admin" + std::string(45, '\0') +
                           "\x02\x00\x00\x00"s
                           "\x04\x00\x00\x00"s
                           "0041" +
                           "GROUP:" +
                           "\x05\x00\x00\x00"s
                           "g1^|^";
    EXPECT_EQ(request_binary_bytes(r), expected);
}

TEST(RequestFileWire, BothFormsRoundTrip)
{
    for (const send_request& r : {sample(), send_request{"x", 2, "", std::nullopt, "a", std::nullopt}}) {
        request_parse binary = read_request_binary(request_binary_bytes(r));
        ASSERT_EQ(binary.error, request_error::none);
        EXPECT_EQ(binary.request.user, r.user);
        EXPECT_EQ(binary.request.enctype, r.enctype);
        EXPECT_EQ(binary.request.text, r.text);
        EXPECT_EQ(binary.request.number, r.number);
        EXPECT_EQ(binary.request.name, r.name);
        EXPECT_EQ(binary.request.group, r.group);
    }
    // The text form writes every section, so an absent one comes back present and empty.
    request_parse text = read_request_text(request_text_bytes(sample()));
    ASSERT_EQ(text.error, request_error::none);
    EXPECT_EQ(text.request.text, sample().text);
    EXPECT_EQ(text.request.number, sample().number);
    EXPECT_EQ(text.request.name, sample().name);
    EXPECT_EQ(text.request.group, std::optional<std::string>(""));
}

} // namespace
