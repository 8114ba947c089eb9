// Contact commands: pages and prefix searches with their totals and error replies, the lookup by
// number, adding with groups, editing (memberships and the stores follow), deleting, sort and save.
#include "frontend_fixture.h"

#include "msghub/book/address_book_files.h"
#include "msghub/face/frontend_response.h"
#include "msghub/stores/auth_senders.h"
#include "msghub/stores/broadcast_triggers.h"

#include <cstdio>
#include <tuple>

namespace {

using Contacts = frontend_test;

// Sends contact commands through `run` and checks three things: the reply, the response file and
// the state left in the book or the stores. `record` builds the listing entry a page should
// contain, and add_smiths fills the book with more contacts than a page of ten can show. Most
// tests put contacts straight into the book, so that the command under test is the first to go
// through the parser.
std::string record(const std::string& name, const std::string& number, const std::string& description = "d")
{
    std::string text = "^|^" + name + "^|^" + number + "^|^" + description + "^|^";
    return std::to_string(text.size()) + text;
}

// "smith01".."smith25" with numbers 5001.., and a few others around them.
void add_smiths(address_book& book)
{
    // The two-digit suffix makes name order equal numeric order ("smith02" before "smith10"),
    // which the page tests rely on when they build expected records by counting.
    for (int i = 1; i <= 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "smith%02d", i);
        ASSERT_NE(ab_insert(book, name, std::to_string(5000 + i), "d"), nullptr);
    }
}

TEST_F(Contacts, PrefixSearchRepliesAndTotals)
{
    add({{"zed", "1"}, {"anna", "2"}});
    // The two failures differ. "zz" would sort after the last contact, "zed", and gets the search
    // text, for start 1 as for start 0; "q" would fall between "anna" and "zed" and gets a bare
    // "ERROR", as does an empty prefix.
    EXPECT_EQ(run("get-sms phone_book zz^|^1^|^"), "ERROR:Search is Unsuccesful.");
    EXPECT_EQ(run("get-sms phone_book zz^|^0^|^"), "ERROR:Search is Unsuccesful.");
    EXPECT_EQ(run("get-sms phone_book q^|^1^|^"), "ERROR");
    EXPECT_EQ(run("get-sms phone_book ^|^1^|^"), "ERROR");
    // The prefix matches whatever its case, and the total counts the one match, not both contacts
    // in the book.
    EXPECT_EQ(run("get-sms phone_book Z^|^1^|^"), "/var/run/RESPONSE_FILE");
    EXPECT_EQ(response(), record("zed", "1") + list_trailer(1));
}

TEST_F(Contacts, LaterPagesOfASearchKeepItsTotal)
{
    add_smiths(book);
    // These two sort before and after the smiths, so a total of 27 instead of 25 would show that
    // the search counted the whole book.
    add({{"adam", "1"}, {"tom", "2"}});
    ASSERT_EQ(run("get-sms phone_book smith^|^1^|^"), "/var/run/RESPONSE_FILE");
    std::string first;
    for (int i = 1; i <= 10; ++i)
        first += record("smith" + std::string(i < 10 ? "0" : "") + std::to_string(i), std::to_string(5000 + i));
    // The trailer is framed like a record: "^|^MAX_ELEMENTS=25" is 3 + 13 + 2 = 18 characters
    // long, hence the leading 18.
    EXPECT_EQ(response(), first + "18^|^MAX_ELEMENTS=25");

    // The start is a position among the matches, not in the book: 11 gives smith11, although
    // "adam" makes that contact the twelfth of the book.
    ASSERT_EQ(run("get-sms phone_book smith^|^11^|^"), "/var/run/RESPONSE_FILE");
    std::string second;
    for (int i = 11; i <= 20; ++i)
        second += record("smith" + std::to_string(i), std::to_string(5000 + i));
    EXPECT_EQ(response(), second + "18^|^MAX_ELEMENTS=25");
}

TEST_F(Contacts, PagesOfTheWholeBook)
{
    add_smiths(book);
    // Each pair is the start sent and the first smith expected. Start 0 acts as 1, 21 gives a
    // short page of five, and 26 lies past the end: it still replies with the path, and the file
    // holds just the trailer with the total.
    const std::pair<std::string, int> cases[] = {{"1", 1}, {"0", 1}, {"21", 21}, {"26", 26}};
    for (const auto& [start, from] : cases) {
        ASSERT_EQ(run("get-sms phone_book " + start + "^|^"), "/var/run/RESPONSE_FILE");
        std::string expected;
        for (int i = from; i < from + 10 && i <= 25; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "smith%02d", i);
            expected += record(name, std::to_string(5000 + i));
        }
        EXPECT_EQ(response(), expected + list_trailer(25)) << start;
    }
}

// A query's response file holds what that query wrote and nothing of a longer file before it.
TEST_F(Contacts, AResponseReplacesALongerFileExactly)
{
    add({{"ann", "1"}, {"bob", "2"}});
    ASSERT_NE(group_add(book, "G"), nullptr);
    const std::string path = "/var/run/RESPONSE_FILE";
    // Each case is the command, its reply and the file's exact content afterwards. An empty
    // content covers replies that carry the whole answer, such as the failed search and
    // total-entries; the unknown group replies "SUCCESS" and yet leaves a trailer.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"get-sms phone_book 2^|^", path, record("bob", "2") + list_trailer(2)},
        {"get-sms phone_book b^|^1^|^", path, record("bob", "2") + list_trailer(1)},
        {"get-sms phone_book 3^|^", path, list_trailer(2)},
        {"get-sms phone_book bz^|^1^|^", "ERROR:Search is Unsuccesful.", ""},
        {"get-sms phone_number 1^|^", path, "ann^|^1^|^d^|^\n"},
        {"get-sms groups ^|^", path, "G\nMAX_ELEMENTS=1\n"},
        {"get-sms group None^|^1^|^", "SUCCESS", list_trailer(0)},
        {"get-sms total-entries phone_book^|^", "2", ""},
    };
    for (const auto& [command, reply, content] : cases) {
        // The 5000 characters are longer than the expected contents, so a write that did not
        // truncate the file would leave a visible tail of x.
        root.write_file(path, std::string(5000, 'x'));
        EXPECT_EQ(run(command), reply) << command;
        EXPECT_EQ(response(), content) << command;
    }
}

TEST_F(Contacts, LookupByNumber)
{
    add({{"anna", "555"}, {"bob", "555"}, {"carl", "556"}});
    ASSERT_EQ(run("get-sms phone_number 555^|^"), "/var/run/RESPONSE_FILE");
    // Unlike a page, this listing has no length prefix and no trailer: one line per match, in name
    // order.
    EXPECT_EQ(response(), "anna^|^555^|^d^|^\nbob^|^555^|^d^|^\n");
}

TEST_F(Contacts, AddWithGroupsRepliesTheLastGroupsOutcome)
{
    ASSERT_NE(group_add(book, "Family"), nullptr);
    // The contact is stored and joins "Family" before the unknown "Work" decides the reply, so an
    // error here does not mean that nothing changed.
    EXPECT_EQ(run("add-sms phone_book anna^|^555^|^sister^|^Family^|^Work^|^"), "ERROR:Group name doesnot exist");
    EXPECT_EQ(contacts(), std::vector<std::string>{"anna|555"});
    EXPECT_EQ(groups()["Family"], std::vector<std::string>{"anna|555"});
    EXPECT_EQ(run("add-sms phone_book bob^|^556^|^^|^Family^|^"), "SUCCESS");
    EXPECT_EQ(run("add-sms phone_book carl^|^557^|^^|^"), "SUCCESS");
    // The duplicate check ignores the case of the name: "ANNA" with 555 collides with "anna" with
    // 555, and the new description does not matter.
    EXPECT_EQ(run("add-sms phone_book ANNA^|^555^|^again^|^"), "ERROR:Duplicates exits already");
    EXPECT_EQ(groups()["Family"], (std::vector<std::string>{"anna|555", "bob|556"}));
}

TEST_F(Contacts, AddToAFullBook)
{
    // The contacts share the number 1 and differ by name, which is enough for them to count as
    // distinct.
    for (int i = 0; i < ab_max_contacts; ++i)
        ASSERT_NE(ab_insert(book, "c" + std::to_string(i), "1", ""), nullptr);
    EXPECT_EQ(run("add-sms phone_book one^|^more^|^^|^"),
              "ERROR:Maximum of 20,000 entries in Address Book has reached");
    EXPECT_EQ(book.ab_status, "Exceeded MAX Limit");
    // An edit still works in a full book: the old contact makes room for the new one.
    EXPECT_EQ(run("edit-sms phone_book c7^|^1^|^seven^|^7^|^x^|^"), "SUCCESS");
    EXPECT_EQ(book.ab_contact_count, ab_max_contacts);
}

// What would break the book's line or a trigger's list is refused in a new contact and in an edit;
// such a contact from an older book can still be deleted.
TEST_F(Contacts, SeparatorsAndControlCharactersAreRefused)
{
    // Inserted directly, because the command would refuse this name and description; it stands for
    // a contact that is already in the book.
    ab_insert(book, "old]|[x", "1", "two\nlines");
    // The last entry gives its length, 18, because a string built from the bare literal would end
    // at the embedded NUL.
    const std::vector<std::string> bad = {"Eve]|[x^|^555^|^d^|^",
                                          "Eve)|(x^|^555^|^d^|^",
                                          "Eve^|^555]|[^|^d^|^",
                                          "Eve^|^555^|^a\nb^|^",
                                          "Eve^|^555^|^a\tb^|^",
                                          "Eve^|^555^|^a\rb^|^",
                                          std::string("Eve\0x^|^555^|^d^|^", 18)};
    for (const std::string& fields : bad) {
        EXPECT_EQ(run("add-sms phone_book " + fields), "ERROR") << fields;
        // The old pair names a contact that exists, so the refusal comes from the new fields and
        // not from a failed lookup.
        EXPECT_EQ(run("edit-sms phone_book old]|[x^|^1^|^" + fields), "ERROR") << fields;
    }
    EXPECT_EQ(contacts(), (std::vector<std::string>{"old]|[x|1"}));
    EXPECT_EQ(run("del-sms phone_book old]|[x^|^1^|^"), "SUCCESS");
    EXPECT_TRUE(contacts().empty());
}

TEST_F(Contacts, EditOfTheDescriptionKeepsPlaceAndMemberships)
{
    add({{"anna", "1"}, {"bob", "2"}, {"carl", "3"}});
    ASSERT_NE(group_add(book, "G"), nullptr);
    ASSERT_EQ(group_add_member(book, "G", find_contact(book, "bob", "2")), 1);
    // The fields are the old name and number, then the new name, number and description. With the
    // pair unchanged, the contact keeps its position and its group.
    EXPECT_EQ(run("edit-sms phone_book bob^|^2^|^bob^|^2^|^new words^|^"), "SUCCESS");
    EXPECT_EQ(contacts(), (std::vector<std::string>{"anna|1", "bob|2", "carl|3"}));
    EXPECT_EQ(groups()["G"], std::vector<std::string>{"bob|2"});
    EXPECT_EQ(find_contact(book, "bob", "2")->description, "new words");
}

TEST_F(Contacts, EditToAnotherContactsNameAndNumberChangesNothing)
{
    add({{"anna", "1"}, {"bob", "2"}});
    // "bob" with 2 is already taken, so the edit is refused before "anna" is touched: her
    // description is still "d".
    EXPECT_EQ(run("edit-sms phone_book anna^|^1^|^bob^|^2^|^x^|^"), "ERROR:Edit Failed");
    EXPECT_EQ(contacts(), (std::vector<std::string>{"anna|1", "bob|2"}));
    EXPECT_EQ(find_contact(book, "anna", "1")->description, "d");
}

TEST_F(Contacts, EditRenamesMembershipsAndAuthorisedSender)
{
    add({{"anna", "1"}, {"bob", "2"}});
    ASSERT_NE(group_add(book, "G"), nullptr);
    ASSERT_EQ(group_add_member(book, "G", find_contact(book, "anna", "1")), 1);
    ASSERT_EQ(add_auth_sender("anna", "1"), "SUCCESS");
    // Field 4 lists the groups, field 5 says whether senders are restricted, and field 6 lists the
    // senders as alternating names and numbers.
    write_store(broadcast_trigger_store_path(), {{"enc=0", "2", "Fire", "t", "G]|[", "YES", "anna]|[1]|[bob]|[2]|["}});
    EXPECT_EQ(run("edit-sms phone_book anna^|^1^|^zoe^|^9^|^new^|^"), "SUCCESS");
    // The renamed contact moves to its new sorted place, after "bob".
    EXPECT_EQ(contacts(), (std::vector<std::string>{"bob|2", "zoe|9"}));
    EXPECT_EQ(groups()["G"], std::vector<std::string>{"zoe|9"});
    EXPECT_EQ(store("/var/config/authenticate_list"), (std::vector<std::vector<std::string>>{{"zoe", "9"}}));
    // The edited pair is replaced where it stood, and the pair of "bob" beside it stays as it was.
    EXPECT_EQ(store(broadcast_trigger_store_path())[0][6], "zoe]|[9]|[bob]|[2]|[");
}

TEST_F(Contacts, DeleteStopsAtTheFirstMissingPair)
{
    add({{"anna", "1"}, {"bob", "2"}, {"carl", "3"}});
    ASSERT_EQ(add_auth_sender("anna", "1"), "SUCCESS");
    write_store(broadcast_trigger_store_path(), {{"enc=0", "2", "Fire", "t", "G]|[", "YES", "anna]|[1]|["}});
    // Pairs are handled from left to right without rollback: "anna" is deleted, "bob" with 9
    // matches nothing and ends the command, so "carl" is not reached.
    EXPECT_EQ(run("del-sms phone_book anna^|^1^|^bob^|^9^|^carl^|^3^|^"), "ERROR:Element Not Found");
    EXPECT_EQ(contacts(), (std::vector<std::string>{"bob|2", "carl|3"}));
    EXPECT_EQ(store("/var/config/authenticate_list"), std::vector<std::vector<std::string>>{});
    // The trigger keeps its restriction with no sender left rather than opening to everyone.
    EXPECT_EQ(store(broadcast_trigger_store_path())[0][5], "YES");
    // An emptied sender list is written as this marker, not as an empty field.
    EXPECT_EQ(store(broadcast_trigger_store_path())[0][6], "[null]]|[");
    EXPECT_EQ(run("del-sms phone_book bob^|^2^|^carl^|^3^|^"), "SUCCESS");
    EXPECT_TRUE(contacts().empty());
}

TEST_F(Contacts, SortAndSave)
{
    add({{"anna", "2"}, {"bob", "1"}});
    EXPECT_EQ(run("sort-address-book x 1?junk^|^"), "SUCCESS");
    EXPECT_EQ(book.ab_key_mode, ab_number_mode);
    EXPECT_EQ(contacts(), (std::vector<std::string>{"bob|1", "anna|2"}));
    // The book is in number mode by now, and asking for mode 1 again is answered with "ERROR".
    EXPECT_EQ(run("sort-address-book 1^|^"), "ERROR");
    EXPECT_EQ(run("add-sms phone_book carl^|^0^|^^|^"), "SUCCESS");
    // Later insertions follow the new mode: "carl" with 0 comes first, though by name he would be
    // last.
    EXPECT_EQ(contacts(), (std::vector<std::string>{"carl|0", "bob|1", "anna|2"}));
    EXPECT_EQ(run("save-address-book ^|^"), "SUCCESS");
    // In number mode the saved line starts with the number, ahead of the name.
    EXPECT_NE(root.read_file("/var/AddressBook/Address_Book").find("0^|^carl^|^"), std::string::npos);
}

} // namespace
