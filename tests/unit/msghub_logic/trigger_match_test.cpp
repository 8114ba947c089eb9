// The text helpers of received messages, the trigger look-up over both stores and the reduced-number
// comparisons of the sender checks.
#include "logic_fixture.h"
#include "msghub/logic/message_text.h"
#include "msghub/logic/trigger_match.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Drives the text helpers with tables of input and expected output, then runs the trigger look-up
// and the sender checks against store files that write_store puts under a temp_root. Each of those
// store tests makes its root first, because the look-ups take no path. Strings pass from one step
// to the next: an entry as returned by get_trigger_entry_from_file, with fields split by ^|^, has
// the form that authenticate_sender reads. Lists inside a field use ]|[ instead.
TEST(MessageText, NumbersAreReducedOrCleaned)
{
    // "0049.171,5" shows the difference: the reduced form drops the dot and comma, the cleaned
    // form keeps them. A name such as "Vodafone" reduces to nothing, which is why the sender test
    // below refuses it.
    const struct {
        const char* in;
        const char* digits;
        const char* cleaned;
    } cases[] = {
        {"+49 (171) 555-12", "4917155512", "+49 (171) 555-12"},
        {"0049.171,5", "00491715", "0049.171,5"},
        {"1+2#3*x", "123", "123"}, // only a leading '+' stays
        {"Vodafone", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both helpers change their argument in place, so each gets its own copy.
        std::string digits = c.in, cleaned = c.in;
        remove_non_integers(digits);
        clean_phone_number(cleaned);
        EXPECT_EQ(digits, c.digits) << c.in;
        EXPECT_EQ(cleaned, c.cleaned) << c.in;
    }
}

TEST(MessageText, Ucs2SeparatorsAndCharacters)
{
    // In "0041003A0042" only the group 003A turns into a literal ':', and the other groups stay as
    // hex. The separated form is therefore a mix of hex groups and plain separators.
    const struct {
        const char* hex;
        const char* separated;
        const char* text;
    } cases[] = {
        {"0041003A0042", "0041:0042", "A:B"},
        {"0061003b00620063", "0061;00620063", "a;bc"},
        {"0041003", "0041003", "A"},           // a short last group is kept, then dropped in the text
        {"00G1003A0042", "00G1:0042", ":B"},   // a non-hex group is dropped
        {"000000410100", "000000410100", "A"}, // NUL characters never cut the text
        {"0103A", "0103A", "\x03"},            // groups are counted from the start, the low 8 bits kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ucs2_separators_to_text(c.hex), c.separated) << c.hex;
        // The second helper reads the output of the first, so it must pass a literal ':' or ';'
        // through and start a new group after it.
        EXPECT_EQ(ucs2_hex_to_text(ucs2_separators_to_text(c.hex)), c.text) << c.hex;
    }
    // 2000 digits make 500 groups, enough to reach the limit where the text stops growing.
    EXPECT_EQ(ucs2_hex_to_text(std::string(2000, '4')).size(), ucs2_text_room);
}

TEST(TriggerMatch, ActionWords)
{
    // Words are compared by their beginning and with case: "ADDENTRYX" still gives 3, while "ADD"
    // is too short for a match. 7 means no action, and the sender checks use it for a refusal too.
    const struct {
        const char* word;
        int code;
    } cases[] = {
        {"TRIGGERSMS", 0},
        {"DELENTRY", 1},
        {"DELGROUP", 2},
        {"ADDENTRY", 3},
        {"ADDGROUP", 4},
        {"ADDPRECONFSMS", 5},
        {"TIMESETTINGS_LOOP_BACK_MSG", 6},
        {"ADDENTRYX", 3},
        {"ADD", 7},
        {"delentry", 7},
        {"", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(action_code(c.word), c.code) << c.word;
}

TEST(TriggerMatch, KeywordsMatchOverTheirOwnLengthInAgreeingEncodings)
{
    temp_root root;
    write_store(root, action_store, {{"enc=0", "AddMe", "ADDENTRY", "YES"}, {"enc=2", "00440045", "DELENTRY", "NO"}});
    write_store(root, broadcast_store,
                {{"enc=0", "7", "Fire", "Fire in hall", "Staff]|[", "NO", "[null]]|["},
                 {"enc=1", "1", "Flood", "Water", "All]|[", "YES", "a]|[1]|["}});
    // The entry puts the action word first, then encoding, priority, text, groups, the
    // authorisation flag and the sender pairs. The record's keyword is left out.
    const std::string fire = "TRIGGERSMS^|^0^|^2^|^Fire in hall^|^Staff]|[^|^NO^|^[null]]|[^|^";
    // "ad" matches "AddMe" because only two letters are compared, whereas "fires" is longer than
    // "Fire" and fails. The encoding must agree as well, so "00440045" is found with 2 and not
    // with 0.
    const struct {
        const char* keyword;
        int encoding;
        const char* entry; // nullptr: no match
    } cases[] = {
        {"addme", 0, "ADDENTRY^|^YES^|^0"},
        {"ad", 0, "ADDENTRY^|^YES^|^0"},
        {"FIRE", 0, fire.c_str()}, // a priority out of 1-3 counts as 2
        {"fi", 0, fire.c_str()},
        {"fires", 0, nullptr},
        {"Fire", 1, nullptr},
        {"flood", 1, "TRIGGERSMS^|^1^|^1^|^Water^|^All]|[^|^YES^|^a]|[1]|[^|^"},
        {"00440045", 2, "DELENTRY^|^NO^|^2"},
        {"00440045", 0, nullptr},
        {"fire", 3, fire.c_str()}, // 3 and above meets every record
        {"", 0, nullptr},          // an empty keyword matches nothing
    };
    for (const auto& c : cases) {
        auto entry = get_trigger_entry_from_file(c.keyword, c.encoding);
        if (c.entry)
            EXPECT_EQ(entry.value_or("<none>"), c.entry) << c.keyword;
        else
            EXPECT_FALSE(entry) << c.keyword << " " << *entry;
    }
}

TEST(TriggerMatch, StoresThatCannotBeReadGiveNoTrigger)
{
    temp_root root;
    write_store(root, broadcast_store, {trigger_record("Fire", "Staff]|[", "NO")});
    EXPECT_FALSE(get_trigger_entry_from_file("Fire", 0)); // no action-trigger store: the search ends
    root.write_file(action_store, "12^|^enc=0^|^99999");  // a record cut short
    // A damaged action store only ends its own reading; the broadcast store is still searched and
    // supplies the match.
    EXPECT_TRUE(get_trigger_entry_from_file("Fire", 0));
}

TEST(SenderCheck, ReducedNumbersMustBeEqualAndNotEmpty)
{
    temp_root root;
    // Stored with and without the "+": a sender in either form matches either.
    write_store(root, auth_store, {{"Anna", "+49 171 55512"}, {"Ben", "4917155599"}, {"Vodafone", "Vodafone"}});
    const std::string entry = "DELENTRY^|^YES^|^0";
    const std::string pairs = "YES^|^Anna]|[+49 171 55512]|[Ben]|[4917155599]|[Vodafone]|[Vodafone]|[^|^";
    // "+49 171 55512" is stored and reduces to 4917155512, so spaces and "+" make no difference.
    // "49171" is merely the start of it, and a leading 00 is kept as digits, so both are refused.
    const struct {
        const char* sender;
        bool allowed;
    } cases[] = {
        {"+4917155512", true}, {"4917155512", true},    {"+4917155599", true}, {"4917155599", true}, {"49171", false},
        {"+49171", false},     {"004917155512", false}, {"Vodafone", false},   {"", false},          {"+", false},
    };
    for (const auto& c : cases) {
        // Success is reported as the action's own code, here 1 for DELENTRY, and 0 for a
        // broadcast.
        EXPECT_EQ(authenticate_sender(action_del_entry, entry, c.sender), c.allowed ? 1 : 7) << c.sender;
        EXPECT_EQ(authenticate_sender_bcast_trg(pairs, c.sender), c.allowed ? 0 : 7) << c.sender;
    }
    EXPECT_EQ(authenticate_sender(action_del_entry, "DELENTRY^|^NO^|^0", "49171"), 1);
    // A broadcast passes here despite the YES in the entry; its senders are held to the pairs of
    // its own record by authenticate_sender_bcast_trg.
    EXPECT_EQ(authenticate_sender(action_broadcast, entry, "49171"), 0);
    EXPECT_EQ(authenticate_sender_bcast_trg("NO^|^[null]]|[^|^", "x"), 0);
    EXPECT_EQ(authenticate_sender_bcast_trg("YES^|^[null]]|[^|^", "+4917155512"), 7);
    // A flag that is neither YES nor NO refuses the sender.
    EXPECT_EQ(authenticate_sender_bcast_trg("MAYBE^|^", "+4917155512"), 7);
    unlink(root.path(auth_store).c_str()); // no list: nobody is authorised
    EXPECT_EQ(authenticate_sender(action_del_entry, entry, "+4917155512"), 7);
}

} // namespace
