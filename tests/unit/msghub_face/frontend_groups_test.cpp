// Group commands: the page of names, member pages (found and not), creating with members or with
// every contact, adding and removing members, renaming (the triggers follow) and deleting.
#include "frontend_fixture.h"

#include "msghub/face/frontend_response.h"
#include "msghub/stores/broadcast_triggers.h"
#include "msghub/stores/preconf_messages.h"

namespace {

using Groups = frontend_test;

using member_map = std::map<std::string, std::vector<std::string>>;

TEST_F(Groups, NamesPage)
{
    for (int i = 1; i <= 12; ++i)
        ASSERT_NE(group_add(book, "g" + std::string(i < 10 ? "0" : "") + std::to_string(i)), nullptr);
    ASSERT_EQ(run("get-sms groups ^|^"), "/var/run/RESPONSE_FILE");
    EXPECT_EQ(response(), "g01\ng02\ng03\ng04\ng05\ng06\ng07\ng08\ng09\ng10\nMAX_ELEMENTS=12\n");
    ASSERT_EQ(run("get-sms groups 11^|^"), "/var/run/RESPONSE_FILE");
    EXPECT_EQ(response(), "g11\ng12\nMAX_ELEMENTS=12\n");
}

TEST_F(Groups, MemberPages)
{
    add({{"anna", "1"}, {"bob", "2"}});
    ASSERT_NE(group_add(book, "G"), nullptr);
    ASSERT_EQ(group_add_member(book, "G", find_contact(book, "bob", "2")), 1);
    const std::string bob = "17^|^bob^|^2^|^d^|^";
    struct page_case {
        std::string command, reply, file;
    };
    const page_case cases[] = {
        {"get-sms group G^|^1^|^", "/var/run/RESPONSE_FILE", bob + list_trailer(1)},
        {"get-sms group g^|^", "/var/run/RESPONSE_FILE", bob + list_trailer(1)},
        {"get-sms group G^|^2^|^", "/var/run/RESPONSE_FILE", list_trailer(1)},
        {"get-sms group G^|^text^|^1^|^", "/var/run/RESPONSE_FILE", bob + list_trailer(1)},
        {"get-sms group Nobody^|^1^|^", "SUCCESS", list_trailer(0)},
        {"get-sms group Nobody^|^text^|^1^|^", "SUCCESS", list_trailer(1)},
    };
    for (const page_case& c : cases) {
        EXPECT_EQ(run(c.command), c.reply) << c.command;
        EXPECT_EQ(response(), c.file) << c.command;
    }
}

TEST_F(Groups, CreateWithMembersOrEveryContact)
{
    add({{"carl", "3"}, {"anna", "1"}, {"bob", "2"}});
    EXPECT_EQ(run("add-sms groups All^|^[null]^|^"), "SUCCESS");
    EXPECT_EQ(groups()["All"], (std::vector<std::string>{"anna|1", "bob|2", "carl|3"}));
    // Pairs that match no contact are skipped; the reply is the last lookup's status.
    EXPECT_EQ(run("add-sms groups Two^|^carl^|^3^|^anna^|^1^|^"), "SUCCESS");
    EXPECT_EQ(run("add-sms groups Three^|^anna^|^1^|^nobody^|^5^|^"), "ERROR:Key Not Found");
    EXPECT_EQ(run("add-sms groups Empty^|^"), "SUCCESS");
    EXPECT_EQ(groups(), (member_map{{"All", {"anna|1", "bob|2", "carl|3"}},
                                    {"Empty", {}},
                                    {"Three", {"anna|1"}},
                                    {"Two", {"anna|1", "carl|3"}}}));
    EXPECT_EQ(run("add-sms groups TWO^|^"), "ERROR:Group Already exists with the name");
}

TEST_F(Groups, AddAndRemoveMembers)
{
    add({{"anna", "1"}, {"bob", "2"}});
    ASSERT_NE(group_add(book, "G"), nullptr);
    EXPECT_EQ(run("add-sms group G^|^nobody^|^5^|^bob^|^2^|^"), "SUCCESS");
    EXPECT_EQ(run("add-sms group G^|^bob^|^2^|^"), "ERROR:Contact is already in  the group");
    EXPECT_EQ(run("add-sms group G^|^anna^|^1^|^"), "SUCCESS");
    EXPECT_EQ(groups()["G"], (std::vector<std::string>{"anna|1", "bob|2"}));
    EXPECT_EQ(run("del-sms group G^|^anna^|^1^|^nobody^|^5^|^"), "SUCCESS");
    EXPECT_EQ(groups()["G"], std::vector<std::string>{"bob|2"});
    EXPECT_EQ(contacts(), (std::vector<std::string>{"anna|1", "bob|2"}));
}

TEST_F(Groups, RenameAndDeleteReachTheTriggers)
{
    ASSERT_NE(group_add(book, "Old"), nullptr);
    ASSERT_NE(group_add(book, "Other"), nullptr);
    write_store(broadcast_trigger_store_path(), {{"enc=0", "2", "Fire", "t", "Old]|[Other]|[", "NO", "[null]]|["}});
    write_store(preconf_sms_store_path(), {{"enc=0", "hello", "Old]|["}});
    EXPECT_EQ(run("edit-sms groups Old^|^Other^|^"), "ERROR:Group Already exists with the name");
    // A name that would split a trigger's list or the groups file's line is refused, new or renamed.
    for (const char* bad : {"Ne]|[w", "Ne)|(w", "Ne\nw", "Ne\tw"}) {
        EXPECT_EQ(run(std::string("edit-sms groups Old^|^") + bad + "^|^"), "ERROR") << bad;
        EXPECT_EQ(run(std::string("add-sms groups ") + bad + "^|^"), "ERROR") << bad;
    }
    EXPECT_EQ(groups().size(), 2u);
    EXPECT_EQ(run("edit-sms groups old^|^New^|^"), "SUCCESS");
    EXPECT_EQ(store(broadcast_trigger_store_path())[0][4], "New]|[Other]|[");
    EXPECT_EQ(store(preconf_sms_store_path())[0][2], "New]|[");

    // The front end expects "ERROR" although the groups are gone. A group is found whatever the case of
    // its name, and the stores forget it by the name it is stored under.
    EXPECT_EQ(run("del-sms groups new^|^OTHER^|^Nobody^|^"), "ERROR");
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(store(broadcast_trigger_store_path())[0][4], "");
    EXPECT_EQ(store(preconf_sms_store_path())[0][2], "[null]]|[");
}

} // namespace
