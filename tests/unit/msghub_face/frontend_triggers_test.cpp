// Trigger commands and the conversion of their texts to hexadecimal code units: the store paths and
// totals, add, edit and delete of each kind with the replies the front end reads.
#include "frontend_fixture.h"

#include "msghub/face/frontend_encoding.h"
#include "msghub/stores/action_triggers.h"
#include "msghub/stores/auth_senders.h"
#include "msghub/stores/broadcast_triggers.h"
#include "msghub/stores/preconf_messages.h"

namespace {

using records = std::vector<std::vector<std::string>>;

TEST(HexUnits, ConvertsEachEncoding)
{
    struct conversion_case {
        std::string text;
        // Encodings 0 and 1 leave the text alone. 2 reads hexadecimal numbers split at semicolons
        // and 3 decimal ones, while 4 and 5 read plain characters mixed with decimal references
        // such as &#8364;, which is 20ac.
        int encoding;
        // Empty when the text is refused because a number does not fit one 16-bit unit; an empty
        // string is a valid result, the one for an empty text.
        std::optional<std::string> hex;
    };
    // Empty list items are skipped, so 41;;42; gives two units, but an item without digits such as
    // zz counts as 0. Hexadecimal 10000 and decimal 65536 are one past the limit of ffff. A
    // reference that is unclosed, empty or not decimal is taken character by character: &#12 gives
    // 0026 0023 0031 0032. The byte e9 has to be read as unsigned to give 00e9.
    const conversion_case cases[] = {
        {"A&#8364;&#66;", 4, "004120ac0042"},
        {"A&#8364;", 5, "004120ac"},
        {"41;42", 2, "00410042"},
        {"41;;42;", 2, "00410042"},
        {"zz;ffff", 2, "0000ffff"},
        {"10000", 2, std::nullopt},
        {"65;66", 3, "00410042"},
        {"65535", 3, "ffff"},
        {"65536", 3, std::nullopt},
        {"-1", 3, std::nullopt},
        {"a&#;b", 4, "006100260023003b0062"},
        {"&#12", 4, "0026002300310032"},
        {"&#x41;", 4, "00260023007800340031003b"},
        {"&#12345;", 4, "3039"},
        {"&#123456;", 4, std::nullopt},
        {"&#99999;", 4, std::nullopt},
        {"\xe9", 4, "00e9"},
        {"", 4, ""},
        {"as is &#66;", 0, "as is &#66;"},
        {"as is", 1, "as is"},
    };
    for (const conversion_case& c : cases)
        EXPECT_EQ(convert_to_hex_units(c.text, c.encoding), c.hex) << c.text << " " << c.encoding;
}

TEST(HexUnits, EncodingNumberFollowsTheFirstEquals)
{
    // What follows the first equals sign must be a number to the very end: a=b=3 leaves b=3 and
    // fails, as does the trailing space in the last row. What stands before the sign is not
    // checked, so =4 is accepted.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"enc=2", 2},
        {"=4", 4},
        {"enc=0", 0},
        {"a=b=3", std::nullopt},
        {"enc", std::nullopt},
        {"enc=", std::nullopt},
        {"enc=x", std::nullopt},
        {"enc=2 ", std::nullopt},
    };
    for (const auto& [field, number] : cases)
        EXPECT_EQ(encoding_number(field), number) << field;
}

using Triggers = frontend_test;

TEST_F(Triggers, StorePathsAndTotals)
{
    const std::pair<std::string, std::string> cases[] = {
        {"get-sms trigger sms^|^", "/var/config/trigger_broadcast"},
        {"get-sms trigger ctrl_data^|^", "/var/config/trigger_ctrl"},
        {"get-sms trigger preconf_sms^|^", "/var/config/preconf_sms"},
        {"get-sms trigger auth-list^|^", "/var/config/authenticate_list"},
        {"get-sms total-entries trigger^|^sms^|^", "2"},
        {"get-sms total-entries trigger^|^preconf_sms^|^", "0"},
    };
    // These two rows give the total of 2. The store of preconfigured messages has not been
    // written, and a missing store counts as 0 entries.
    write_store(broadcast_trigger_store_path(), {{"enc=0", "2", "A", "t"}, {"enc=0", "2", "B", "t"}});
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(run(command), reply) << command;
}

TEST_F(Triggers, BroadcastTriggersConvertKeywordAndText)
{
    EXPECT_EQ(run("add-sms trigger sms enc=4^|^2^|^K&#66;^|^A&#8364;&#66;^|^G]|[^|^NO^|^[null]]|[^|^"), "SUCCESS");
    EXPECT_EQ(run("add-sms trigger sms enc=0^|^3^|^Plain^|^as is^|^G]|[^|^NO^|^[null]]|[^|^"), "SUCCESS");
    // Fields are split at ^|^ alone, so lists with their ]|[ marks are stored as one field.
    // Keyword and text of the first row are converted, K&#66; to 004b0042; those with enc=0 are
    // kept as typed.
    EXPECT_EQ(store(broadcast_trigger_store_path()),
              (records{{"enc=4", "2", "004b0042", "004120ac0042", "G]|[", "NO", "[null]]|["},
                       {"enc=0", "3", "Plain", "as is", "G]|[", "NO", "[null]]|["}}));
    // An edit answers in the "ERROR: " form even when it worked.
    EXPECT_EQ(run("edit-sms trigger sms 2^|^enc=3^|^1^|^80;76^|^65;66^|^H]|[^|^NO^|^[null]]|[^|^"), "ERROR: SUCCESS");
    // Rows are numbered from 1 in the commands, so row 2 is index 1 here. Decimal 80;76 becomes
    // 0050 004c.
    EXPECT_EQ(store(broadcast_trigger_store_path())[1],
              (std::vector<std::string>{"enc=3", "1", "0050004c", "00410042", "H]|[", "NO", "[null]]|["}));
    // Duplicates are looked for in the stored form and without regard to case: the plain text
    // 0050004C collides with the converted keyword 0050004c of row 2, although the encodings
    // differ.
    EXPECT_EQ(run("edit-sms trigger sms 1^|^enc=0^|^2^|^0050004C^|^x^|^G]|[^|^NO^|^[null]]|[^|^"),
              "ERROR: ERROR:Broadcast Trigger Already Exists.");
    EXPECT_EQ(run("del-sms trigger sms 1^|^"), "SUCCESS");
    EXPECT_EQ(store(broadcast_trigger_store_path()).size(), 1u);
}

TEST_F(Triggers, PreconfiguredMessages)
{
    // Encoding 2 reads 48 and 49 as hexadecimal, so they are stored as 0048 and 0049 and not as
    // the units of the decimal numbers.
    EXPECT_EQ(run("add-sms trigger preconf_sms enc=2^|^48;49^|^G]|[^|^"), "SUCCESS");
    EXPECT_EQ(run("add-sms trigger preconf_sms enc=0^|^hello^|^[null]]|[^|^"), "SUCCESS");
    // The text differs from the stored hello in case alone, and another group list does not make
    // it a new message.
    EXPECT_EQ(run("add-sms trigger preconf_sms enc=0^|^HELLO^|^G]|[^|^"),
              "ERROR:Pre Configured message already exists.");
    EXPECT_EQ(run("edit-sms trigger preconf_sms 2^|^enc=4^|^&#72;i^|^H]|[^|^"), "ERROR: SUCCESS");
    EXPECT_EQ(store(preconf_sms_store_path()), (records{{"enc=2", "00480049", "G]|["}, {"enc=4", "00480069", "H]|["}}));
    EXPECT_EQ(run("get-sms total-entries trigger^|^preconf_sms^|^"), "2");
    EXPECT_EQ(run("del-sms trigger preconf_sms 1^|^"), "SUCCESS");
    // One row is left at this point, so number 5 matches none; the reply is a bare ERROR and the
    // store stays as it was.
    EXPECT_EQ(run("del-sms trigger preconf_sms 5^|^"), "ERROR");
    EXPECT_EQ(store(preconf_sms_store_path()), (records{{"enc=4", "00480069", "H]|["}}));
}

TEST_F(Triggers, ActionTriggerKeywordEdit)
{
    write_store(action_trigger_store_path(), {{"enc=0", "DG", "DELGROUP", "NO"}, {"enc=0", "AE", "ADDENTRY", "NO"}});
    // The trigger is found by its display text, here Delete a Group for the row DELGROUP. The edit
    // replaces encoding, keyword and the last field but leaves that name alone.
    EXPECT_EQ(run("edit-sms trigger ctrl_data enc=3^|^Delete a Group^|^68;71^|^YES^|^"), "ERROR: SUCCESS");
    EXPECT_EQ(store(action_trigger_store_path())[0],
              (std::vector<std::string>{"enc=3", "00440047", "DELGROUP", "YES"}));
    // The stored name DELGROUP works as well as the display text. The keyword AE belongs to the
    // other row, so the edit is refused.
    EXPECT_EQ(run("edit-sms trigger ctrl_data enc=0^|^DELGROUP^|^AE^|^NO^|^"),
              "ERROR: ERROR:Action Trigger already exists.");
}

TEST_F(Triggers, AuthorisedSendersLeaveTheTriggersWhenDeleted)
{
    EXPECT_EQ(run("add-sms trigger auth-list bob^|^2^|^anna^|^1^|^anna^|^1^|^"), "SUCCESS");
    // The command lists name and type in pairs. The repeated pair is stored once, and the rows
    // come out sorted by name although bob was given first.
    EXPECT_EQ(store(auth_list_store_path()), (records{{"anna", "1"}, {"bob", "2"}}));
    write_store(broadcast_trigger_store_path(), {{"enc=0", "2", "Fire", "t", "G]|[", "YES", "anna]|[1]|[bob]|[2]|["}});
    // A pair that is not in the list is passed over and does not spoil the reply.
    EXPECT_EQ(run("del-sms trigger auth-list anna^|^1^|^nobody^|^9^|^"), "SUCCESS");
    EXPECT_EQ(store(auth_list_store_path()), (records{{"bob", "2"}}));
    // Deleting anna also takes the pair anna, 1 out of the sender list of the trigger; bob's pair
    // keeps its closing mark.
    EXPECT_EQ(store(broadcast_trigger_store_path())[0][6], "bob]|[2]|[");
}

} // namespace
