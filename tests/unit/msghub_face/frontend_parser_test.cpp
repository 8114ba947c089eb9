// The command language: the tokenizer, the verb and object dispatch, and bad input of every verb and
// object, which answers the front end's texts or "ERROR" and changes nothing.
#include "frontend_fixture.h"

#include "msghub/stores/broadcast_triggers.h"

#include <filesystem>

namespace {

// Tests the command language from the bottom up. The first two tests call next_field and
// frontend_number directly. The Dispatch tests then send whole commands through the fixture's
// `run` and compare replies, first for the verb and object words, then for a long table of refused
// commands with the state checked after each one. The tables pair an input with its expected
// result, so a new case is one more row.
TEST(NextField, SplitsAtTheFirstDelimiterOnly)
{
    // `field` is empty as an optional when the delimiter is missing, which is a different result
    // from a field that was found and has no characters. `rest` is what the next call would go on
    // with.
    struct tokenizer_case {
        std::string text, delimiter;
        std::optional<std::string> field;
        std::string rest;
    };
    // "^|^x" finds an empty field and leaves "x". Without a delimiter nothing is consumed, so the
    // whole text comes back as the rest. In "a^|b^|^" the incomplete "^|" belongs to the field,
    // since just the full three characters split.
    const tokenizer_case cases[] = {
        {"add-sms groups F^|^", " ", "add-sms", "groups F^|^"},
        {"F^|^G^|^", "^|^", "F", "G^|^"},
        {"^|^x", "^|^", "", "x"},
        {"no delimiter", "^|^", std::nullopt, "no delimiter"},
        {"a^|b^|^", "^|^", "a^|b", ""},
        {"", " ", std::nullopt, ""},
    };
    for (const tokenizer_case& c : cases) {
        field_tokenizer t;
        // The old value makes sure that a miss clears the field: without that, a caller could take
        // the previous field for the current one.
        t.field_value = "left over";
        std::string_view rest = next_field(t, c.text, c.delimiter);
        EXPECT_EQ(t.field_value, c.field) << c.text;
        EXPECT_EQ(t.field_found, c.field ? 1 : 0) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(FrontendNumber, AcceptsDecimalsWithBlanksAndADelimiter)
{
    // An empty `{}` means no number, as distinct from 0. Blanks around the digits and one closing
    // delimiter are accepted, but a blank between digits or a trailing letter is not. The ten
    // digits of 1234567890 are refused even though the value would fit a 32-bit int.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"2", 2},   {" 12 ", 12},       {"3^|^", 3}, {"-1", -1},  {"0", 0},  {"", {}},  {"abc", {}},
        {"2x", {}}, {"1234567890", {}}, {"^|^", {}}, {"1 2", {}}, {"+7", 7}, {"-", {}},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(frontend_number(text), value) << text;
}

using Dispatch = frontend_test;

TEST_F(Dispatch, VerbsAndObjectWords)
{
    // The two errors tell apart how far the parse got. A verb with no space after it, or with no
    // complete object word, gives "Invalid String to Parse"; a word that is complete but unknown
    // gives "ERROR". Verbs are case-sensitive, so "GET-SMS" is unknown. The ctrl_data total is 5
    // although the fixture leaves that store's file empty, and surplus fields after "groups" are
    // ignored.
    const std::pair<std::string, std::string> cases[] = {
        {"get-sms", "Invalid String to Parse"},
        {"", "Invalid String to Parse"},
        {"foo bar", "ERROR"},
        {"GET-SMS total-entries phone_book^|^", "ERROR"},
        {"get-sms total-entries", "Invalid String to Parse"},
        {"get-sms nothing ", "ERROR"},
        {"add-sms ", "Invalid String to Parse"},
        {"del-sms nothing x^|^", "ERROR"},
        {"edit-sms phone_book", "Invalid String to Parse"},
        {"get-sms total-entries phone_book^|^", "0"},
        {"get-sms total-entries groups^|^", "0"},
        {"get-sms total-entries trigger^|^ctrl_data^|^", "5"},
        {"get-sms total-entries trigger^|^other^|^", "ERROR"},
        {"get-sms total-entries trigger^|^", "ERROR"},
        {"get-sms total-entries other^|^", "ERROR"},
        {"get-sms total-entries groups^|^extra^|^fields^|^", "0"},
        {"save-address-book ^|^", "SUCCESS"},
    };
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(run(command), reply) << command;
}

TEST_F(Dispatch, GetSmsEmptiesTheResponseFileFirst)
{
    root.write_file("/var/run/RESPONSE_FILE", "old listing");
    // The count travels in the reply, yet the file is emptied all the same, so a reader cannot
    // mistake an old listing for the answer.
    EXPECT_EQ(run("get-sms total-entries phone_book^|^"), "0");
    EXPECT_EQ(response(), "");
    root.write_file("/var/run/RESPONSE_FILE", "old listing");
    // An add command leaves the file alone; emptying it belongs to get-sms.
    EXPECT_EQ(run("add-sms groups G^|^"), "SUCCESS");
    EXPECT_EQ(response(), "old listing");
}

// Every refused command leaves the book, the stores and the settings as they were.
TEST_F(Dispatch, BadInputChangesNothing)
{
    // The refusals need something to collide with or to damage: two contacts, a group, a trigger
    // named "Fire" that uses the group, and a settings file with known content.
    add({{"anna", "111"}, {"bob", "222"}});
    ASSERT_NE(group_add(book, "Family"), nullptr);
    write_store(broadcast_trigger_store_path(), {{"enc=0", "2", "Fire", "t", "Family]|[", "NO", "[null]]|["}});
    root.write_file("/var/config/international_dialing", "int-dialing=enable\nmax-digits=8\n");
    // The tables below expect 51 characters to be refused in a name or a number, and 201 in a
    // description.
    const std::string long_name(51, 'n'), long_text(201, 'd');
    // An overlong group name refuses the whole add, so "carl" is not stored even though "Family"
    // exists; a group name that is merely unknown would not prevent that. Deleting "nobody" before
    // "anna" leaves "anna" in place because the command stops at the first miss. Trigger edits put
    // "ERROR: " before the inner reply, hence the doubled texts. The dialing value with a line
    // break is refused, as it would otherwise write a second max-digits line into the settings
    // file.
    const std::pair<std::string, std::string> cases[] = {
        {"add-sms phone_book carl^|^333^|^", "Invalid String to Parse"},
        {"add-sms phone_book ^|^333^|^d^|^", "ERROR"},
        {"add-sms phone_book carl^|^^|^d^|^", "ERROR"},
        {"edit-sms phone_book anna^|^111^|^anna^|^^|^d^|^", "ERROR"},
        {"edit-sms phone_book ^|^^|^^|^^|^^|^", "ERROR"},
        {"edit-sms phone_book ^|^^|^x^|^1^|^^|^", "ERROR:Edit Failed"},
        {"add-sms phone_book " + long_name + "^|^333^|^d^|^", "ERROR"},
        {"add-sms phone_book carl^|^" + std::string(51, '3') + "^|^d^|^", "ERROR"},
        {"add-sms phone_book carl^|^333^|^" + long_text + "^|^", "ERROR"},
        {"add-sms phone_book carl^|^333^|^d^|^Family^|^" + long_name + "^|^", "ERROR"},
        {"add-sms groups " + long_name + "^|^", "ERROR"},
        {"add-sms groups New^|^anna^|^" + std::string(51, '1') + "^|^", "ERROR"},
        {"add-sms groups family^|^", "ERROR:Group Already exists with the name"},
        {"add-sms groups ^|^", "ERROR:Group Already exists with the name"},
        {"add-sms groups New", "ERROR"},
        {"add-sms group Family^|^anna^|^999^|^", "ERROR"},
        {"add-sms group Nobody^|^anna^|^111^|^", "ERROR:Search is Insucessfull"},
        {"add-sms group ", "ERROR"},
        {"edit-sms phone_book anna^|^111^|^ann^|^", "ERROR"},
        {"edit-sms phone_book anna^|^111^|^" + long_name + "^|^111^|^d^|^", "ERROR"},
        {"edit-sms phone_book nobody^|^1^|^x^|^2^|^d^|^", "ERROR:Edit Failed"},
        {"edit-sms phone_book anna^|^111^|^bob^|^222^|^d^|^", "ERROR:Edit Failed"},
        {"edit-sms groups Nobody^|^Other^|^", "ERROR:Group Doesnot Exist"},
        {"edit-sms groups Family^|^", "ERROR"},
        {"edit-sms groups Family^|^" + long_name + "^|^", "ERROR"},
        {"edit-sms groups ", "ERROR"},
        {"del-sms phone_book anna^|^" + std::string(51, '1') + "^|^", "ERROR"},
        {"del-sms phone_book nobody^|^1^|^anna^|^111^|^", "ERROR:Element Not Found"},
        {"del-sms group Nobody^|^anna^|^111^|^", "ERROR:Search is Insucessfull"},
        {"del-sms group ", "ERROR"},
        {"del-sms trigger sms abc^|^", "ERROR"},
        {"del-sms trigger sms ^|^", "ERROR"},
        {"del-sms trigger sms 0^|^", "ERROR"},
        {"del-sms trigger sms 2^|^", "ERROR"},
        {"del-sms trigger sms", "Invalid String to Parse"},
        {"del-sms trigger ctrl_data 1^|^", "ERROR"},
        {"add-sms trigger sms enc0^|^2^|^New^|^t^|^^|^NO^|^[null]]|[^|^", "ERROR"},
        {"add-sms trigger sms enc=^|^2^|^New^|^t^|^^|^NO^|^[null]]|[^|^", "ERROR"},
        {"add-sms trigger sms enc=0^|^x^|^New^|^t^|^^|^NO^|^[null]]|[^|^", "ERROR"},
        {"add-sms trigger sms enc=0^|^4^|^New^|^t^|^^|^NO^|^[null]]|[^|^", "ERROR"},
        {"add-sms trigger sms enc=4^|^2^|^New^|^&#123456;^|^^|^NO^|^[null]]|[^|^", "ERROR"},
        {"add-sms trigger sms enc=2^|^2^|^New^|^41;10000^|^^|^NO^|^[null]]|[^|^", "ERROR"},
        {"add-sms trigger sms enc=0^|^2^|^New^|^", "Invalid String to Parse"},
        {"add-sms trigger sms enc=0^|^2^|^fire^|^t^|^^|^NO^|^[null]]|[^|^", "ERROR:Broadcast Trigger Already Exists."},
        {"add-sms trigger ctrl_data enc=0^|^DG^|^", "ERROR"},
        {"add-sms trigger preconf_sms enc=0^|^text^|^", "ERROR"},
        {"add-sms trigger preconf_sms enc^|^text^|^Family]|[^|^", "ERROR"},
        {"add-sms trigger auth-list anna^|^" + std::string(51, '1') + "^|^", "ERROR"},
        {"add-sms trigger other x^|^", "ERROR"},
        {"edit-sms trigger sms x^|^enc=0^|^2^|^Fire^|^t^|^^|^NO^|^[null]]|[^|^", "ERROR: ERROR"},
        {"edit-sms trigger sms 1^|^enc=0^|^2^|^", "ERROR: ERROR"},
        {"edit-sms trigger sms 9^|^enc=0^|^2^|^Other^|^t^|^^|^NO^|^[null]]|[^|^", "ERROR: ERROR"},
        {"edit-sms trigger sms 9^|^enc=0^|^2^|^fire^|^t^|^^|^NO^|^[null]]|[^|^",
         "ERROR: ERROR:Broadcast Trigger Already Exists."},
        {"edit-sms trigger preconf_sms 1^|^enc=0^|^text^|^", "ERROR: ERROR"},
        {"edit-sms trigger ctrl_data enc=0^|^Delete a Group^|^DG^|^", "ERROR: ERROR"},
        {"edit-sms trigger ctrl_data enc^|^Delete a Group^|^DG^|^NO^|^", "ERROR: ERROR"},
        {"edit-sms trigger other 1^|^", "ERROR"},
        {"get-sms phone_book x^|^abc^|^", "ERROR"},
        {"get-sms phone_book abc^|^", "ERROR"},
        {"get-sms phone_book -1^|^", "ERROR"},
        {"get-sms phone_book " + long_name + "^|^1^|^", "ERROR"},
        {"get-sms phone_book ", "Invalid String to Parse"},
        {"get-sms phone_number ", "ERROR"},
        {"get-sms phone_number 999^|^", "ERROR"},
        {"get-sms groups x^|^", "ERROR"},
        {"get-sms group Family^|^x^|^", "ERROR"},
        {"get-sms group ", "Invalid String to Parse"},
        {"get-sms trigger other^|^", "ERROR"},
        {"get-sms trigger ", "ERROR"},
        {"sort-address-book 1", "ERROR"},
        {"sort-address-book 12345678^|^", "ERROR"},
        {"sort-address-book 0^|^", "ERROR"},
        {"sort-address-book 2^|^", "ERROR"},
        {"sms-jobs-cancel abc", "ERROR"},
        {"sms-modem-reset x", "ERROR"},
        {"set-sms-http set-sms-timer 30", "ERROR"},
        {"set-sms-http set-sms-timer 30^|^status=x ", "ERROR"},
        {"set-sms-http set-sms-timer " + std::string(32, '9') + " ", "ERROR"},
        {"set-sms-http set-sms-status", "Invalid String to Parse"},
        {"set-sms-http set-sms-status ", "Invalid String to Parse"},
        {"set-sms-http other x ", "ERROR"},
        {"add-sms international-dialing dialing^|^", "ERROR"},
        {"add-sms international-dialing max-digits^|^x^|^", "ERROR"},
        {"add-sms international-dialing max-digits^|^-3^|^", "ERROR"},
        {"add-sms international-dialing dialing^|^on\nmax-digits=99^|^", "ERROR"},
        {"add-sms international-dialing other^|^1^|^", "ERROR"},
        {"add-sms modem a b", "ERROR"},
        {"add-sms modem a", "ERROR"},
        {"add-sms modem a b x", "ERROR"},
        {"add-sms modem a " + std::string(76, 'C') + " 1", "ERROR"},
    };
    // Taken after the setup and before the first command. The commands share one fixture, so any
    // change would carry over into the later cases.
    const auto before_contacts = contacts();
    const auto before_groups = groups();
    const std::string before_store = root.read_file(broadcast_trigger_store_path());
    for (const auto& [command, reply] : cases) {
        // The command is printed with a failure, and the state is compared inside the loop, so the
        // first failing case points at the command that caused the change.
        EXPECT_EQ(run(command), reply) << command;
        EXPECT_EQ(contacts(), before_contacts) << command;
        EXPECT_EQ(groups(), before_groups) << command;
        EXPECT_EQ(root.read_file(broadcast_trigger_store_path()), before_store) << command;
        EXPECT_EQ(root.read_file("/var/config/international_dialing"), "int-dialing=enable\nmax-digits=8\n");
        EXPECT_EQ(root.read_file("/var/config/preconf_sms"), "") << command;
        EXPECT_EQ(root.read_file("/var/config/authenticate_list"), "") << command;
        // The fixture does not create this file, so its mere existence would mean that a refused
        // set-sms-http command had written it.
        EXPECT_FALSE(root.exists("/var/config/http_server_conf")) << command;
    }
    // Checked once at the end, because the recorder collects across the whole loop: not one of the
    // refused commands, the modem reset among them, may have reached the sender.
    EXPECT_TRUE(mlink_commands.empty());
    // The refused sort requests must leave the book in the name mode it started in.
    EXPECT_EQ(book.ab_key_mode, ab_name_mode);
}

} // namespace
