// Received messages through the message processor: broadcast triggers, the action triggers on the
// book and the stores, the API categories, the clock setting, and bad input that must change nothing.
#include "logic_fixture.h"
#include "msghub/logic/trigger_match.h"
#include "msghub/stores/broadcast_triggers.h"
#include "msghub/stores/preconf_messages.h"

#include <gtest/gtest.h>

namespace {

using strings = std::vector<std::string>;

// A keyword matches without regard to case, may be shortened ("Fi" finds "Fire") and ends at the
// separator, so "fIrE;extra words" still matches. The message runs through the whole processor,
// and the test then reads the job file, the trigger counters and the logger calls.
TEST(BroadcastKeyword, AKeywordInOtherCaseFromAnyPhoneBuildsTheJobAndCountsIt)
{
    for (const char* text : {"fire", "FIRE", "Fi", "fIrE;extra words"}) {
        logic_fixture f;
        write_store(f.root, broadcast_store, {trigger_record("Fire", "Staff]|[", "NO")});
        f.add_contact("Anna", "+111");
        f.add_contact("Bert", "+222");
        group_add(f.book, "Staff");
        // The book is in name mode, so the key that puts a contact into the group is its name.
        group_add_contact_by_key(f.book, "Staff", "Anna");
        group_add_contact_by_key(f.book, "Staff", "Bert");
        EXPECT_EQ(f.from("+999", text), action_broadcast) << text;
        // processing() is shared by all tests; the fixture's constructor resets it, so this result
        // comes from the message just sent.
        const broadcast_result& r = processing().broadcast;
        ASSERT_FALSE(r.job_file_name.empty()) << text;
        const std::string job = f.root.read_file(r.job_file_name);
        for (const char* number : {"+999", "+111", "+222"}) // the trigger's sender gets his own copy
            EXPECT_NE(job.find(number), std::string::npos) << text << " " << number;
        EXPECT_NE(job.find("alarm in hall Fire"), std::string::npos);
        EXPECT_EQ(f.trig_stat(), std::make_pair(1u, 0u)) << text;
        EXPECT_EQ(f.sql_records.size(), 1u);
    }
}

TEST(BroadcastKeyword, AuthorisedPairsDecideAndARefusalIsLogged)
{
    // Numbers are compared without their spaces, so "+49 171 55512" meets the listed +4917155512,
    // while its beginning +4917155 does not. A flag that is neither YES nor NO refuses even the
    // listed number.
    const struct {
        const char* flag;
        const char* sender;
        int action;
    } cases[] = {
        {"YES", "+49 171 55512", action_broadcast},
        {"YES", "+4917155", action_none},
        {"MAYBE", "+4917155512", action_none},
    };
    for (const auto& c : cases) {
        logic_fixture f;
        write_store(f.root, broadcast_store, {trigger_record("Fire", "Staff]|[", c.flag, "Anna]|[+4917155512]|[")});
        EXPECT_EQ(f.from(c.sender, "fire"), c.action) << c.sender;
        // The log keeps the sender as received, spaces included, so the search uses the unchanged
        // text.
        bool logged = f.root.syslog().find("Received Trigger from Unauthentic Number " + std::string(c.sender)) !=
                      std::string::npos;
        EXPECT_EQ(logged, c.action == action_none) << c.sender;
        // The book has no Staff group in this test; an accepted trigger is counted all the same.
        EXPECT_EQ(f.trig_stat().first, c.action == action_broadcast ? 1u : 0u);
    }
}

TEST(BroadcastKeyword, WhileAJobIsOutTheBroadcastWaitsInTheStore)
{
    logic_fixture f;
    write_store(f.root, broadcast_store, {trigger_record("Fire", "Staff]|[", "NO")});
    // With a modem job active the broadcast goes into the pending store, which therefore has to be
    // opened first. The action returned is still action_broadcast; only the deferred flag tells
    // the two outcomes apart.
    f.env.mlink_job_active = true;
    ASSERT_TRUE(init_sqlite(f.jobs));
    EXPECT_EQ(f.from("+999", "FIRE"), action_broadcast);
    EXPECT_TRUE(processing().broadcast.deferred);
    EXPECT_EQ(f.jobs.pending_total, 1);
    // A sender holding the row's separator would move the text and groups read back from the row.
    EXPECT_EQ(f.from("x)|(0)|(pwned)|(Staff", "FIRE"), action_none);
    EXPECT_EQ(f.jobs.pending_total, 1);
}

// Each case: the contacts before (name=number, name mode), the message, the contacts after.
struct book_case {
    // Both contact lists are written as "name=number", and the order of the second one counts
    // because it is compared with the book's walk order.
    const char* what;
    strings before;
    const char* sender;
    const char* text;
    strings after;
};

void run_book_cases(const std::vector<book_case>& cases, int mode = ab_name_mode)
{
    for (const auto& c : cases) {
        logic_fixture f;
        // The mode has to be set before the first contact, because add_contact looks at it to
        // decide whether name or number becomes the key.
        ab_set_key_mode(f.book, mode);
        for (const auto& e : c.before)
            f.add_contact(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
        // The returned action is not looked at; a case is judged by the book alone.
        f.from(c.sender, c.text);
        EXPECT_EQ(f.contacts(), c.after) << c.what;
    }
}

TEST(ActionKeyword, AddAndDeleteContacts)
{
    // After the keyword, ':' and ';' both separate, so "ae;Bob:12ab3" gives name Bob and number
    // 123 once the letters are dropped. With AE a missing number is filled with the sender's, and
    // with no arguments the sender serves as name and number. With DE an empty name, as in
    // "DE:;+1", searches by number and removes one contact, while a name alone removes every
    // contact that has it.
    run_book_cases({
        {"name and number kept as written", {}, "+1", "AE:Bob;+49 (171) 555-12", {"Bob=+49 (171) 555-12"}},
        {"letters dropped from the number", {}, "+1", "ae;Bob:12ab3", {"Bob=123"}},
        {"no number: the sender's", {}, "+1", "AE:Bob", {"Bob=+1"}},
        {"no arguments: the sender", {}, "+4917", "AE", {"+4917=+4917"}},
        {"a name with '<' is refused", {}, "+1", "AE:B<ob;123", {}},
        // A separator inside a name would reload as fields of the sender's choosing.
        {"a name with \"^|^\" is refused", {}, "+1", "AE:Eve^|^+999^|^note:555", {}},
        {"a name with \"]|[\" is refused", {}, "+1", "AE:Eve]|[x;555", {}},
        {"a name with \")|(\" is refused", {}, "+1", "AE:Eve)|(x;555", {}},
        {"a name with a tab is refused", {}, "+1", "AE:Eve\tx;555", {}},
        {"a name ending in \"^|\" is refused", {}, "+1", "AE:Eve^|;555", {}},
        {"a sender with a separator adds nothing", {}, "x^|^y", "AE", {}},
        {"a number without digits is refused", {}, "+1", "AE:Bob;abc", {}},
        {"DELENTRY alone deletes the sender", {"Ann=+1", "Bob=+2"}, "+2", "DE", {"Ann=+1"}},
        // Contacts are found by the number as written: the sender's "+" decides which one.
        {"DELENTRY alone, the form with '+'", {"Ann=4917", "Bob=+4917"}, "+4917", "DE", {"Ann=4917"}},
        {"DELENTRY alone, the digits only", {"Ann=4917", "Bob=+4917"}, "4917", "DE", {"Bob=+4917"}},
        {"name and number", {"Ann=+1", "Ann=+2"}, "+9", "DE:Ann;+2", {"Ann=+1"}},
        {"number only: the first listed", {"Ann=+1", "Bob=+1", "Cid=+2"}, "+9", "DE:;+1", {"Bob=+1", "Cid=+2"}},
        {"name only: every one of that name", {"Ann=+1", "Ann=+2", "Bob=+3"}, "+9", "DE:Ann", {"Bob=+3"}},
        {"unknown name: nothing", {"Ann=+1"}, "+9", "DE:Zed", {"Ann=+1"}},
        {"not a keyword", {"Ann=+1"}, "+1", "hello:Ann", {"Ann=+1"}},
    });
}

// Deleting a contact must also take its number off the authenticate list and off each trigger's
// own sender list, or the number would stay listed there. "DE:Ann" hits both Ann contacts, so both
// of her pairs have to go.
TEST(ActionKeyword, DeletedContactsLeaveTheSenderListsAndTriggers)
{
    logic_fixture f;
    f.add_contact("Ann", "+1");
    f.add_contact("Ann", "+2");
    write_store(f.root, auth_store, {{"Ann", "+1"}, {"Ann", "+2"}, {"Bob", "+3"}});
    // A sender list is a flat run of name and number, each closed by "]|[", so a removal has to
    // take both halves to keep the rest aligned.
    write_store(f.root, broadcast_store,
                {trigger_record("Fire", "Staff]|[", "YES", "Ann]|[+1]|[Bob]|[+3]|["),
                 trigger_record("Flood", "Staff]|[", "YES", "Ann]|[+2]|[")});
    EXPECT_EQ(f.from("+9", "DE:Ann"), action_del_name);
    EXPECT_TRUE(f.contacts().empty());
    EXPECT_EQ(store_fields(f.root, auth_store), (std::vector<field_list>{{"Bob", "+3"}}));
    auto triggers = store_fields(f.root, broadcast_store);
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(triggers[0][bt_senders], "Bob]|[+3]|[");
    // A list that loses its last pair becomes the "[null]]|[" mark and not an empty field.
    EXPECT_EQ(triggers[1][bt_senders], "[null]]|[");
    // One message counts as one action, although it removed two contacts.
    EXPECT_EQ(f.trig_stat(), std::make_pair(0u, 1u));
}

TEST(ActionKeyword, YesFromAnUnlistedNumberDoesNothing)
{
    logic_fixture f;
    // Replaces the fixture's store, whose triggers are open to any sender, with the same triggers
    // flagged YES.
    write_store(f.root, action_store, action_triggers("YES"));
    write_store(f.root, auth_store, {{"Ann", "+49 171 55512"}});
    f.add_contact("Bob", "+2");
    // Being in the address book gives no right: +2 is Bob's own number, yet it is missing from the
    // authenticate list and so cannot even delete itself.
    EXPECT_EQ(f.from("+2", "DE"), action_none);
    EXPECT_EQ(f.from("+3", "AE:Cid;+3"), action_none);
    EXPECT_EQ(f.contacts(), strings{"Bob=+2"});
    // A refused message must not raise the action counter either.
    EXPECT_EQ(f.trig_stat(), std::make_pair(0u, 0u));
    EXPECT_EQ(f.root.syslog().find("TRIGGER"), std::string::npos);
    EXPECT_EQ(f.from("+4917155512", "AE:Cid;+3"), action_add_entry); // the listed number may
    EXPECT_EQ(f.contacts(), (strings{"Bob=+2", "Cid=+3"}));
}

TEST(ActionKeyword, Ucs2MessagesSplitAtTheSeparatorGroups)
{
    logic_fixture f;
    // "AE" and the arguments "Bob;+12" in UCS2.
    write_store(f.root, action_store, {{"enc=2", "00410045", "ADDENTRY", "NO"}});
    // Every four hex digits are one character, and the split has to fall on whole groups: 003A is
    // the ':' behind the keyword and 003B the ';' between name and number.
    const std::string text = "00410045003A0042006F0062003B002B00310032";
    EXPECT_EQ(f.run(mlink_buffer("+1", text, '2')), action_add_entry);
    EXPECT_EQ(f.contacts(), strings{"Bob=+12"});
    EXPECT_EQ(f.from("+1", "AE:Bob;+12"), action_none); // the 7-bit keyword meets no UCS2 record
}

TEST(ActionKeyword, GroupsAndPreconfiguredMessages)
{
    logic_fixture f;
    // In number mode the walk goes by number, so +1 comes before +2 although it was added second.
    // That is why "AG:Night;Ann" below picks +1.
    ab_set_key_mode(f.book, ab_number_mode);
    f.add_contact("Ann", "+2");
    f.add_contact("Ann", "+1");
    write_store(f.root, broadcast_store, {trigger_record("Fire", "Staff]|[Night]|[", "NO")});
    write_store(f.root, preconf_store, {{"enc=0", "Gas leak", "Night]|["}});

    EXPECT_EQ(f.from("+9", "AG:Night;Ann"), action_add_group); // the first contact of that name
    ab_group* night = group_find(f.book, "Night");
    ASSERT_NE(night, nullptr);
    ASSERT_EQ(night->member_count(), 1);
    EXPECT_EQ(ab_contact_number(f.book, *night->members[0]), "+1");
    EXPECT_EQ(f.from("+9", "AG:Day;Zed"), action_add_group); // unknown name: an empty group
    EXPECT_EQ(group_find(f.book, "Day")->member_count(), 0);
    // Cid is not in the book at this point, but with a usable number the group still gains a
    // member. The next line shows that a number without any digit is refused.
    EXPECT_EQ(f.from("+9", "AG:Day;Cid;+3 3"), action_add_group);
    EXPECT_EQ(group_find(f.book, "Day")->member_count(), 1);
    EXPECT_EQ(f.from("+9", "AG:Day;Cid;xyz"), action_none);
    EXPECT_EQ(f.from("+9", "AG"), action_none);
    // These hold a separator of the stores or a control character in the group or contact name;
    // the count after the loop shows that no group was left behind by them.
    for (const char* bad : {"AG:Da]|[y", "AG:Da^|^y", "AG:Da\ty;Cid", "AG:Day;C^|^id;+3"})
        EXPECT_EQ(f.from("+9", bad), action_none) << bad;
    EXPECT_EQ(ab_group_count(f.book), 2);

    // Deleting a group also has to clear its name from the broadcast and preconfigured stores. The
    // trigger keeps Staff, while the message that only had Night falls back to "[null]]|[".
    EXPECT_EQ(f.from("+9", "DG:Night"), action_del_group);
    EXPECT_EQ(group_find(f.book, "Night"), nullptr);
    EXPECT_EQ(store_fields(f.root, broadcast_store)[0][bt_groups], "Staff]|[");
    EXPECT_EQ(store_fields(f.root, preconf_store)[0][pc_groups], "[null]]|[");
    EXPECT_EQ(f.from("+9", "DG"), action_none);

    // The text ends at the line break, so "bye" is dropped, and the new record goes behind the
    // existing one without a group.
    EXPECT_EQ(f.from("+9", "AP:Meet at 5\r\nbye"), action_add_preconf);
    auto preconf = store_fields(f.root, preconf_store);
    ASSERT_EQ(preconf.size(), 2u);
    EXPECT_EQ(preconf[1], (field_list{"enc=0", "Meet at 5", "[null]]|["}));
    EXPECT_EQ(f.from("+9", "AP"), action_none);
    // A separator in the text would split the stored record into other fields, so the message is
    // refused as a whole.
    for (const char* bad : {"AP:Gas^|^leak", "AP:Gas]|[leak", "AP:Gas\x01leak"})
        EXPECT_EQ(f.from("+9", bad), action_none) << bad;
    EXPECT_EQ(store_fields(f.root, preconf_store).size(), 2u);
}

TEST(ApiCategory, BroadcastsAndActionsOnlyInTheirOwnCategory)
{
    // The category digit decides which triggers are searched. "Fire" exists as a broadcast, yet
    // category 3 does not find it and raises both counters, while an action text in category 2
    // raises the sixth alone. The clock message does nothing when it comes from the API, and no
    // counter moves.
    const struct {
        char category;
        const char* text;
        int action;
        int32_t fifth, sixth;
        uint32_t broadcasts, actions;
    } cases[] = {
        {'3', "Fire", action_none, 1, 1, 0, 0},
        {'3', "AE:Bob;+5", action_add_entry, 0, 0, 0, 1},
        {'2', "AE:Bob;+5", action_none, 0, 1, 0, 0},
        {'2', "Fire", action_broadcast, 0, 0, 1, 0},
        {'3', "TIMESETTINGS_LOOP_BACK_MSG", action_none, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        logic_fixture f;
        write_store(f.root, broadcast_store, {trigger_record("Fire", "Staff]|[", "NO")});
        f.add_contact("Anna", "+111");
        group_add(f.book, "Staff");
        group_add_contact_by_key(f.book, "Staff", "Anna");
        // Twenty-four zero bytes are six 32-bit counters, so the fifth and sixth can be compared
        // from zero.
        f.root.write_file("/var/config/sms_stats_file", std::string(24, '\0'));
        f.env.api_msg_id = 42;
        EXPECT_EQ(f.run(api_buffer(c.category, c.text), origin_api), c.action) << c.text;
        std::string stats = f.root.read_file("/var/config/sms_stats_file");
        int32_t counters[6];
        std::memcpy(counters, stats.data(), sizeof counters);
        EXPECT_EQ(counters[4], c.fifth) << c.category << c.text;
        EXPECT_EQ(counters[5], c.sixth) << c.category << c.text;
        EXPECT_EQ(f.trig_stat(), std::make_pair(c.broadcasts, c.actions)) << c.category << c.text;
        EXPECT_EQ(processing().broadcast.job_file_name.empty(), c.action != action_broadcast);
        // Anna is there from the start, so two contacts mean that Bob was added.
        EXPECT_EQ(f.contacts().size(), c.action == action_add_entry ? 2u : 1u);
        if (c.action == action_broadcast) { // the API's broadcast: no copy for a sender, its message id
            const std::string job = f.root.read_file(processing().broadcast.job_file_name);
            EXPECT_NE(job.find("+111"), std::string::npos);
            EXPECT_NE(processing().broadcast.job_file_name.find("-42-"), std::string::npos);
        }
    }
}

TEST(ClockSetting, OnlyTheOwnSimSetsTheClockAndOnlyOnce)
{
    // The date program expects month, day, hour, minute, year and seconds: 21/03/05 with 14:07:09
    // becomes 030514072021.09. A zone behind the seconds is cut off and not added, so 23:59:58+04
    // gives .58 with the hour still 23. Malformed values from the own number still return
    // action_set_clock, but the program is not run.
    const struct {
        const char* sender;
        const char* date;
        const char* time;
        int action;
        const char* argument; // nullptr: the clock is left alone
    } cases[] = {
        {"+49171000111", "21/03/05", "14:07:09", action_set_clock, "030514072021.09"},
        {"49 171 000111", "26/12/31", "23:59:58+04", action_set_clock, "123123592026.58"},
        {"+49171000112", "21/03/05", "14:07:09", action_none, nullptr}, // a stranger
        {"Operator", "21/03/05", "14:07:09", action_none, nullptr},     // no digits at all
        // Nothing but digits of the record reaches the date program.
        {"+49171000111", "21/03/0;", "14:07:09", action_set_clock, nullptr},
        {"+49171000111", "21/03/05", "14:07:$(x)", action_set_clock, nullptr},
        {"+49171000111", "21/03", "14:07:09", action_set_clock, nullptr},
    };
    for (const auto& c : cases) {
        logic_fixture f;
        f.env.network_date = c.date;
        f.env.network_time = c.time;
        EXPECT_EQ(f.from(c.sender, "TIMESETTINGS_LOOP_BACK_MSG"), c.action) << c.sender << " " << c.time;
        EXPECT_EQ(f.root.read_file("/var/run/date_args"), c.argument ? std::string(c.argument) + "\n" : "")
            << c.date << " " << c.time;
        // The flag goes up only when the program was run, so a malformed message does not use up
        // the one setting.
        EXPECT_EQ(f.clock_set, c.argument ? 1 : 0);
        if (!c.argument) continue;
        EXPECT_EQ(f.from(c.sender, "TIMESETTINGS_LOOP_BACK_MSG"), action_none); // a second time: nothing
        // The fixture's date script appends a line per call, so a second run would show up as a
        // second line.
        EXPECT_EQ(f.root.read_file("/var/run/date_args"), std::string(c.argument) + "\n");
    }
}

TEST(ClockSetting, TheOwnNumberMatchesWithOrWithoutItsPlus)
{
    // Covers all four pairings, with the plus present or absent on the stored number and on the
    // sender.
    for (const char* own : {"+49171000111", "49171000111"}) {
        for (const char* sender : {"+49171000111", "49171000111"}) {
            logic_fixture f;
            // Overwrites the fixture's file, so the number of this round is the only one
            // configured.
            f.root.write_file("/var/config/mdm0_initstrings", std::string("sim_number ") + own + "\n");
            f.env.network_date = "21/03/05";
            f.env.network_time = "14:07:09";
            EXPECT_EQ(f.from(sender, "TIMESETTINGS_LOOP_BACK_MSG"), action_set_clock) << own << " " << sender;
        }
    }
}

TEST(ClockSetting, WithoutAnOwnNumberNobodySetsTheClock)
{
    logic_fixture f;
    // First the file is missing altogether, then it holds a sim_number without digits.
    unlink(f.root.path("/var/config/mdm0_initstrings").c_str());
    EXPECT_EQ(f.from("+49171000111", "TIMESETTINGS_LOOP_BACK_MSG"), action_none);
    f.root.write_file("/var/config/mdm0_initstrings", "sim_number none\n");
    // Without their non-digits both "none" and the empty sender leave nothing, and two empty
    // numbers must not count as equal.
    EXPECT_EQ(f.from("", "TIMESETTINGS_LOOP_BACK_MSG"), action_none);
    EXPECT_FALSE(f.root.exists("/var/run/date_args"));
}

TEST(OutcomeReport, TheApiStatusRecordFollows)
{
    logic_fixture f;
    // A report is "api", a message id and a status; unlike the other messages it is passed without
    // the action buffer layout.
    EXPECT_EQ(f.run("api 7 0"), action_api_outcome);
    EXPECT_EQ(processing().api_outcome_status, 0);
    EXPECT_EQ(f.run("api 7 605"), action_api_outcome);
    EXPECT_EQ(processing().api_outcome_status, 605);
    // A report without a status, or with something else there, changes no record.
    for (const char* cut : {"api 7", "api 7 ", "api 7 x", "api 7 -3", "api 7 99999"}) {
        EXPECT_EQ(f.run(cut), action_api_outcome) << cut;
        // -1 stands for no usable status and cannot be mistaken for 0, which is a real one. The
        // 605 reported before must not linger either.
        EXPECT_EQ(processing().api_outcome_status, -1) << cut;
    }
    EXPECT_EQ(f.trig_stat(), std::make_pair(0u, 0u));
}

// Sends overlong, empty and separator-only texts through both encodings and compares the four
// stores byte for byte with their state before. The action triggers are open to any sender, so
// these texts do reach the code that takes arguments apart.
TEST(BadInput, BoundedAndNoStoreChanged)
{
    logic_fixture f;
    write_store(f.root, broadcast_store, {trigger_record("Fire", "Staff]|[", "YES", "A]|[1]|[")});
    write_store(f.root, auth_store, {{"Ann", "+1"}});
    // Joined in the same order as in the comparison at the end; a different order would make equal
    // stores look changed.
    const std::string before = f.root.read_file(broadcast_store) + f.root.read_file(auth_store) +
                               f.root.read_file(action_store) + f.root.read_file(preconf_store);
    const std::string separators = ":;\r\n^|]|[<>";
    strings texts = {std::string(281, 'x'),
                     std::string(400, 'F'),
                     "AE" + std::string(300, ';'),
                     ":",
                     ";",
                     "",
                     "^|^",
                     "]|[",
                     "DE:" + std::string(340, 'n'),
                     "AG:" + std::string(300, ':')};
    // Gives lengths 1, 8, 15 and so on up to 57.
    for (size_t n = 1; n <= 60; n += 7)
        texts.push_back(std::string(n, 'K'));
    // Tries each separator character in every position, for example "DE:Ann:+1:". The book is
    // empty, so no contact is deleted and Ann's entry in the authenticate list has to stay.
    for (char s : separators)
        texts.push_back(std::string("DE") + s + "Ann" + s + "+1" + s);
    for (const auto& t : texts) {
        f.from(std::string(80, '7'), t);
        // The same text marked as UCS2 makes the processor read plain characters where it expects
        // groups of four hex digits.
        f.run(mlink_buffer("+1", t, '2'));
    }
    // The first text has a letter that is no hex digit and an incomplete last group; the second
    // has five digits, which do not divide into groups of four.
    f.run(mlink_buffer("+1", "0041003A00G1Z", '2'));
    f.run(mlink_buffer("+1", "41003", '2'));
    EXPECT_EQ(f.root.read_file(broadcast_store) + f.root.read_file(auth_store) + f.root.read_file(action_store) +
                  f.root.read_file(preconf_store),
              before);
    // The stores do not hold the book, so an unwanted AE would be noticed only here.
    EXPECT_TRUE(f.contacts().empty());
}

} // namespace
