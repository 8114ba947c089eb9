// Text helpers: the multi-character splitter, hexadecimal parsing, trimming, SQL quoting, file sizes.
#include "common/text.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the string helpers, with null, empty and over-long input among the cases. split_next
// works like strtok: the first call passes the text, later ones pass nullptr and go on from a
// remembered position, so one text must be finished before another is begun. This helper takes its
// own copy of the text because split_next wants a writable buffer, and copies each field out
// before that buffer goes away.
std::vector<std::string> split_all(std::string text, const char* delim)
{
    std::vector<std::string> fields;
    for (char* f = split_next(text.data(), delim); f; f = split_next(nullptr, delim)) fields.push_back(f);
    return fields;
}

TEST(SplitNext, FieldsEndAtEachDelimiterAndTheTailIsNotAField)
{
    // A field counts only once a delimiter closes it. "a^|^^|^b" gives "a" and an empty field,
    // while the tail "b" is left out.
    struct split_case {
        const char* text;
        std::vector<std::string> fields;
    };
    const split_case cases[] = {
        {"a^|^^|^b", {"a", ""}},
        {"a^|^b^|^", {"a", "b"}},
        {"no delimiter", {}},
        {"", {}},
        {"^|^x", {""}},
        {"a]|[b]|[c", {"a", "b"}},
    };
    for (const auto& c : cases) {
        // The delimiter is chosen from the text itself; only the last row contains "]|[".
        const char* delim = std::string(c.text).find("]|[") != std::string::npos ? "]|[" : "^|^";
        EXPECT_EQ(split_all(c.text, delim), c.fields) << c.text;
    }
}

TEST(SplitNext, RestGivesTheTextAfterTheLastDelimiter)
{
    std::string text = "message 0^|^+1555^|^0^|^5^|^body^|^with delimiter";
    char* f = split_next(text.data(), "^|^");
    // The first call returned "message 0"; three more pass the number and the "0" and stop at "5".
    for (int i = 0; i < 3 && f; ++i) f = split_next(nullptr, "^|^");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f, "5");
    // The rest comes back unsplit, so a message body may itself contain the delimiter.
    EXPECT_STREQ(split_next_rest(), "body^|^with delimiter");
}

TEST(SplitNext, ContinuingAtTheEndGivesNone)
{
    std::string text = "a^|^";
    EXPECT_STREQ(split_next(text.data(), "^|^"), "a");
    EXPECT_EQ(split_next(nullptr, "^|^"), nullptr);
    // Asking again after the end must stay harmless and keep giving nullptr.
    EXPECT_EQ(split_next(nullptr, "^|^"), nullptr);
}

TEST(HexToInt, LeadingDigitsOnly)
{
    struct hex_case {
        const char* text;
        int value;
    };
    // Parsing stops at the first character that is not a hex digit: "07A" is 7 * 16 + 10 = 122 and
    // "ff,rest" is 255. No sign is accepted, and 0 may equally mean that no number was there.
    for (auto c : {hex_case{"1F", 31}, hex_case{"07A", 122}, hex_case{"G1", 0}, hex_case{"ff,rest", 255},
                   hex_case{"", 0}, hex_case{"aBcD", 0xabcd}, hex_case{"-1", 0}})
        EXPECT_EQ(hex_to_int(c.text), c.value) << c.text;
    EXPECT_EQ(hex_to_int(nullptr), 0);
}

TEST(TrimTrailingSpace, RemovesEveryKindOfTrailingWhiteSpace)
{
    std::string a = "value \t\r\n\v\f";
    EXPECT_STREQ(trim_trailing_space(a.data()), "value");
    std::string b = "   ";
    EXPECT_STREQ(trim_trailing_space(b.data()), "");
    std::string c = " keep leading";
    EXPECT_STREQ(trim_trailing_space(c.data()), " keep leading");
    EXPECT_EQ(trim_trailing_space(nullptr), nullptr);
}

TEST(SqlEscapeQuotes, DoublesQuotesAndRefusesEmptyOrHugeTexts)
{
    EXPECT_EQ(sql_escape_quotes("O'Brien").value(), "O''Brien");
    EXPECT_EQ(sql_escape_quotes("''").value(), "''''");
    EXPECT_FALSE(sql_escape_quotes(nullptr));
    EXPECT_FALSE(sql_escape_quotes(""));
    // The limit applies to the input length: 5120 characters pass and 5121 yield no value, just as
    // null and empty texts do.
    EXPECT_TRUE(sql_escape_quotes(std::string(5120, 'a').c_str()));
    EXPECT_FALSE(sql_escape_quotes(std::string(5121, 'a').c_str()));
}

TEST(TextHelpers, HasDigitAndFileSize)
{
    EXPECT_EQ(has_digit("+1"), 1);
    EXPECT_EQ(has_digit("abc"), 0);
    EXPECT_EQ(has_digit(""), 0);
    EXPECT_EQ(has_digit(nullptr), 0);
    temp_root root;
    root.write_file("/var/run/f", "12345");
    EXPECT_EQ(file_size("/var/run/f"), 5);
    // A missing file reports size 0 and no error, so a caller cannot use the size alone to detect
    // one.
    EXPECT_EQ(file_size("/var/run/missing"), 0);
}

} // namespace
