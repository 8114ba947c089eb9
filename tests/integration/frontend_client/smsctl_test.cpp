// The built smsctl against the fake front-end peer: request files and commands, exit statuses,
// listings over several pages, the response file, --json.
#include "tools/frontend_client/response_file.h"

#include "support/child_process.h"
#include "support/fake_frontend_peer.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The status stays -1 when smsctl could not be started or did not end within the minute it is
// given. The tests expect statuses from 0 to 4, so a hang fails them instead of passing for a
// result.
struct smsctl_run {
    int status = -1;
    std::string output; // standard output and error together
};

// The counter is shared by the whole test program, so several runs in one root get separate output
// files. They lie at the top of the root, not in its /tmp, which some tests inspect for request
// files left behind.
smsctl_run run_smsctl(const temp_root& root, const std::vector<std::string>& args)
{
    static int runs = 0;
    std::string out = root.dir() + "/smsctl." + std::to_string(++runs) + ".out";
    child_process p;
    smsctl_run r;
    if (!p.start(built_program("smsctl"), args, out)) return r;
    r.status = p.wait_exit(60).value_or(-1);
    r.output = read_whole_file(out);
    return r;
}

// "send-sms [api ]PATH" -> PATH
std::string sent_path(const std::string& body)
{
    // The last space decides, so the optional "api" word makes no difference; this relies on the
    // path itself holding no space.
    return body.substr(body.rfind(' ') + 1);
}

// Builds one contact as it stands in the response file: the length in bytes, then the fields, each
// enclosed by separators. The length leaves out its own digits: Zoe, 7 and "q" with its quotes
// give four separators of 3 bytes plus 3 + 1 + 3, so the record starts with 19. Names must come in
// Latin-1, where ö is one byte.
std::string contact_record(const std::string& name, const std::string& number, const std::string& description)
{
    std::string text = "^|^" + name + "^|^" + number + "^|^" + description + "^|^";
    return std::to_string(text.size()) + text;
}

// Ends a page of records, with a length prefix of the same kind: a total of 12 gives
// "18^|^MAX_ELEMENTS=12". The number is the total of the whole listing, not of the page before it.
std::string trailer(int total)
{
    std::string text = "^|^MAX_ELEMENTS=" + std::to_string(total);
    return std::to_string(text.size()) + text;
}

// A book with the group Family and the contact Jörg; a send is answered `send_reply`.
fake_frontend_peer::handler book_holding_family_and_joerg(std::string send_reply)
{
    // The reply is captured by value because the handler outlives this call.
    return [send_reply](const std::string& body) {
        if (body.rfind("get-sms groups", 0) == 0)
            return frontend_reply{"/var/run/RESPONSE_FILE", "Work\nFamily\nMAX_ELEMENTS=2\n"};
        // This test must stand before the general phone_book one, which would otherwise answer the
        // search for Jörg with an error. The separator after the name makes it match the whole
        // name and not a longer one that starts alike.
        if (body.rfind("get-sms phone_book J\xF6rg^|^", 0) == 0)
            return frontend_reply{"/var/run/RESPONSE_FILE", contact_record("J\xF6rg", "+49 1", "") + trailer(1)};
        if (body.rfind("get-sms phone_book ", 0) == 0) return frontend_reply{"ERROR:Search is Unsuccesful."};
        return frontend_reply{send_reply};
    };
}

} // namespace

// Each case gets its own root and peer, so the request file and the list of requests belong to
// that one run of smsctl.
TEST(Smsctl, SendWritesTheRequestFileAndNamesItInTheCommand)
{
    struct send_case {
        std::vector<std::string> args;
        std::string reply;
        // The prefix and suffix enclose the part of the path that differs between runs. The file
        // is compared byte for byte, or not at all when left empty; the output needs only to
        // contain its fragment.
        std::string command_prefix, name_suffix, file, output;
    };
    // The counts in the file include separators: "+1 555-123" is stripped to 8 characters and
    // becomes NUMBER:11, Family becomes GROUP:9, and "0^|^Jörg^|^" is 1 + 3 + 4 + 3 = 11 bytes in
    // Latin-1. UCS2 text is counted in hex digits, so "hi" has length 8. The path ends with the
    // API id if there is one, a 0 and the priority, which is 2 unless given. The last case passes
    // the 160 characters of a single GSM 7-bit message by one.
    const send_case cases[] = {
        {{"send", "--to", "+1 555-123", "Hello"},
         "",
         "send-sms /tmp/smsctl",
         "-0-2",
         "admin)|(0)|(5)|(Hello)|(NUMBER:11:+1555123^|^)|(NAME:0:)|(GROUP:0:",
         "as GSM 7-bit in 1 part"},
        {{"send", "--api", "77", "--priority", "3", "--group", "Family", "--ucs2", "hi"},
         "OK",
         "send-sms api /tmp/smsctl",
         "-77-0-3",
         "admin)|(2)|(8)|(00680069)|(NUMBER:0:)|(NAME:0:)|(GROUP:9:Family^|^",
         "Queued"},
        {{"send", "--name", "Jörg", "--all", "é"},
         "",
         "send-sms /tmp/smsctl",
         "-0-2",
         "admin)|(2)|(4)|(00e9)|(NUMBER:0:)|(NAME:11:0^|^J\xF6rg^|^)|(GROUP:7:__ALL__",
         "as UCS2 in 1 part"},
        {{"send", "--to", "5", std::string(161, 'a')}, "", "send-sms /tmp/smsctl", "-0-2", "", "in 2 parts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        temp_root root;
        fake_frontend_peer peer(root, book_holding_family_and_joerg(c.reply));
        ASSERT_TRUE(peer.bound());
        smsctl_run r = run_smsctl(root, c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
        auto seen = peer.requests();
        // Taking the last element of an empty list is undefined, so the test has to stop here when
        // nothing arrived.
        ASSERT_FALSE(seen.empty());
        // Names and groups are looked up in the book before the job goes out, so the send is the
        // last request and not the first.
        const frontend_request_seen& send = seen.back();
        EXPECT_EQ(send.length, std::to_string(send.body.size()));
        EXPECT_EQ(send.body.rfind(c.command_prefix, 0), 0u) << send.body;
        std::string path = sent_path(send.body);
        EXPECT_EQ(path.substr(path.size() - c.name_suffix.size()), c.name_suffix);
        if (!c.file.empty()) {
            // smsctl leaves the file in place after handing it over, so its content can still be
            // read once the program has ended.
            EXPECT_EQ(root.read_file(path), c.file);
        }
    }
}

// What is missing is gathered before the refusal, so one run names both the unknown contact and
// the unknown group. The group "family" is not among them: group names match Family whatever their
// case.
TEST(Smsctl, SendNamingWhatTheBookLacksIsRefusedWithoutARequestFile)
{
    temp_root root;
    fake_frontend_peer peer(root, book_holding_family_and_joerg(""));
    ASSERT_TRUE(peer.bound());
    smsctl_run r = run_smsctl(root, {"--json", "send", "--name", "J\xC3\xB6rg", "--name", "No Such", "--group",
                                     "family", "--group", "NoSuchGroup", "--to", "+1555", "hello"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("nothing sent: no contact named No Such; no group named NoSuchGroup"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\"unknown\":{\"names\":[\"No Such\"],\"groups\":[\"NoSuchGroup\"]}"),
              std::string::npos)
        << r.output;
    for (const auto& body : peer.bodies())
        EXPECT_EQ(body.rfind("send-sms", 0), std::string::npos) << body;
    // With an error code the iterator does not throw when the directory is missing; it is then at
    // its end and the loop does nothing, which is as good as an empty /tmp.
    std::error_code missing;
    for (const auto& left : std::filesystem::directory_iterator(root.path("/tmp"), missing))
        ADD_FAILURE() << "a request file was written: " << left.path();

    // A book keyed by number is searched by number: the names are looked up in the whole book, exactly
    // as msghub matches them there.
    temp_root by_number;
    // This is the same 1 that "sort number" sends to msghub in sort-address-book.
    by_number.write_file("/var/AddressBook/sort_status", "1\n");
    fake_frontend_peer book(by_number, [](const std::string& body) {
        // Just the listing from position 1 yields the contact. A search by name would get an empty
        // reply, so the send below succeeds through the whole listing. The send itself is also
        // answered with an empty reply, which counts as accepted.
        if (body == "get-sms phone_book 1^|^")
            return frontend_reply{"/var/run/RESPONSE_FILE", contact_record("J\xF6rg", "+49 1", "") + trailer(1)};
        return frontend_reply{""};
    });
    ASSERT_TRUE(book.bound());
    EXPECT_EQ(run_smsctl(by_number, {"send", "--name", "J\xC3\xB6rg", "hi"}).status, 0);
    // Here the case of the first letter matters: "jörg" is not the "Jörg" of the listing, and the
    // send is refused.
    smsctl_run folded = run_smsctl(by_number, {"send", "--name", "j\xC3\xB6rg", "hi"});
    EXPECT_EQ(folded.status, 1) << folded.output;
}

// The statuses are 0 for success, 1 for a refusal by msghub, 2 for a command line that is wrong, 3
// for no answer and 4 for a file that cannot be read. Scripts may depend on them, so a change here
// changes the interface.
TEST(Smsctl, ExitStatusSaysHowTheRequestEnded)
{
    struct status_case {
        std::vector<std::string> args;
        std::string reply; // "-" for no reply at all
        int status;
        const char* output;
    };
    // The wrong command lines are paired with a favourable reply, so one that slipped through to
    // msghub would not end with 2 by accident. "ERROR: SUCCESS" is a success for the trigger
    // action despite its first word, while a plain "ERROR" is a refusal. The status query ends
    // with 4 because this root has no status file, whatever the peer would say.
    const status_case cases[] = {
        {{"save"}, "SUCCESS", 0, "Saved"},
        {{"contacts", "add", "Ann", "123"}, "ERROR:Duplicates exits already", 1, "refused: that contact exists already"},
        {{"--json", "contacts", "add", "Ann", "123"}, "ERROR:Duplicates exits already", 1,
         "\"error\":\"msghub refused: that contact exists already\",\"reply\":\"ERROR:Duplicates exits already\""},
        {{"contacts", "find", "Qq"}, "ERROR:Search is Unsuccesful.", 1, "no contact matches"},
        {{"status", "5"}, "SUCCESS", 4, "cannot open the status file"},
        {{"raw", "foo bar"}, "ERROR", 1, "ERROR"},
        {{"raw", "get-sms total-entries phone_book ^|^"}, "42", 0, "42"},
        {{"send", "hello"}, "OK", 2, "no recipient"},
        {{"send", "--to", "1", "-"}, "OK", 2, "empty"},
        {{"send", "--priority", "4", "--to", "1", "x"}, "OK", 2, "--priority"},
        {{"contacts", "add", "Ann^|^", "123"}, "SUCCESS", 2, "may not hold"},
        {{"contacts", "bogus"}, "SUCCESS", 2, "usage"},
        {{"sort", "backwards"}, "SUCCESS", 2, "name"},
        {{"triggers", "action", "DELGROUP", "DG"}, "ERROR: SUCCESS", 0, "Set the keyword"},
        {{"save", "--timeout", "0.2"}, "-", 3, "did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        temp_root root;
        fake_frontend_peer peer(root, [&](const std::string&) {
            return frontend_reply{c.reply, std::nullopt, c.reply == "-"};
        });
        ASSERT_TRUE(peer.bound());
        smsctl_run r = run_smsctl(root, c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
        // A wrong command line must be found before anything is sent, or msghub might act on half
        // a command.
        if (c.status == 2) {
            EXPECT_TRUE(peer.requests().empty());
        }
    }
}

TEST(Smsctl, NoServerIsExitStatusThreeAndLeavesNoRequestFile)
{
    temp_root root;
    smsctl_run r = run_smsctl(root, {"send", "--to", "123", "hello"});
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("msghub does not answer"), std::string::npos) << r.output;
    // Without an error code is_empty throws when the directory is missing, so /tmp has to exist in
    // the root for this check.
    EXPECT_TRUE(std::filesystem::is_empty(root.path("/tmp")));
}

// Both commands get the same listing, and the replies differ in the path they name. The reply is
// printed each time; the content follows only for the response file, so a reply cannot make smsctl
// print some other file.
TEST(Smsctl, RawPrintsTheResponseFileOnlyWhenTheReplyNamesIt)
{
    temp_root root;
    const std::string listing = contact_record("Ann Lee", "+123", "desk") + trailer(1);
    fake_frontend_peer peer(root, [&](const std::string& body) {
        return frontend_reply{body.rfind("get-sms", 0) == 0 ? "/var/run/RESPONSE_FILE" : "/var/config/secret", listing};
    });
    ASSERT_TRUE(peer.bound());
    smsctl_run listed = run_smsctl(root, {"raw", "get-sms phone_book 1^|^"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "/var/run/RESPONSE_FILE\n" + listing + "\n");
    smsctl_run other = run_smsctl(root, {"raw", "add-sms x y^|^"});
    EXPECT_EQ(other.output, "/var/config/secret\n");
}

// The next page starts after the records already taken: 1 + 10 = 11. With 10 + 2 contacts the
// total of 12 is reached and the listing ends.
TEST(Smsctl, ContactListFollowsThePagesAndPrintsJson)
{
    temp_root root;
    fake_frontend_peer peer(root, [](const std::string& body) {
        std::string page;
        if (body == "get-sms phone_book 1^|^")
            for (int i = 0; i < 10; ++i)
                page += contact_record("C" + std::to_string(i), std::to_string(100 + i), "");
        else if (body == "get-sms phone_book 11^|^")
            page = contact_record("J\xF6rg", "+49 1", "line\none") + contact_record("Zoe", "7", "\"q\"");
        return frontend_reply{"/var/run/RESPONSE_FILE", page + trailer(12)};
    });
    ASSERT_TRUE(peer.bound());
    smsctl_run r = run_smsctl(root, {"--json", "contacts", "list"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The exact list also proves that no third page is asked for at 13. It has to be compared
    // before the second run below, which adds its own requests to the same peer.
    EXPECT_EQ(peer.bodies(), (std::vector<std::string>{"get-sms phone_book 1^|^", "get-sms phone_book 11^|^"}));
    EXPECT_NE(r.output.find("{\"name\":\"Jörg\",\"number\":\"+49 1\",\"description\":\"line\\none\"},"
                            "{\"name\":\"Zoe\",\"number\":\"7\",\"description\":\"\\\"q\\\"\"}],\"total\":12}\n"),
              std::string::npos)
        << r.output;
    smsctl_run table = run_smsctl(root, {"contacts", "list"});
    // In the table the line break in the description becomes a space, so that a contact keeps to
    // one row; JSON escapes it instead.
    EXPECT_NE(table.output.find("Jörg  +49 1   line one"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("\n12 contacts\n"), std::string::npos) << table.output;
}

TEST(Smsctl, GroupDeletionIsJudgedByTheGroupList)
{
    // msghub answers "ERROR" to every deletion; whether the group is gone decides.
    for (bool kept : {false, true}) {
        temp_root root;
        fake_frontend_peer peer(root, [&](const std::string& body) {
            // The deletion gets the same answer in both rounds, so the group list alone can make
            // the exit status differ.
            if (body.rfind("del-sms groups", 0) == 0) return frontend_reply{"ERROR"};
            return frontend_reply{"/var/run/RESPONSE_FILE",
                                  kept ? "Work\nFamily\nMAX_ELEMENTS=2\n" : "Work\nMAX_ELEMENTS=1\n"};
        });
        ASSERT_TRUE(peer.bound());
        smsctl_run r = run_smsctl(root, {"groups", "delete", "Family"});
        EXPECT_EQ(r.status, kept ? 1 : 0) << r.output;
        // The deletion must come first; a list fetched before it would still show the group and
        // say nothing about the result.
        EXPECT_EQ(peer.bodies().front(), "del-sms groups Family^|^");
    }
}

// Two contacts share the number 123, so the description has to be taken from the record whose name
// matches too: Bo's "desk 4", not Ann's "other". The edit command carries the old name and number,
// then the new ones, and a number that is not changed is repeated.
TEST(Smsctl, EditKeepsTheDescriptionItIsNotGiven)
{
    temp_root root;
    fake_frontend_peer peer(root, [](const std::string& body) {
        if (body.rfind("get-sms phone_number", 0) == 0)
            return frontend_reply{"/var/run/RESPONSE_FILE", "Ann^|^123^|^other^|^\nBo^|^123^|^desk 4^|^\n"};
        return frontend_reply{"SUCCESS"};
    });
    ASSERT_TRUE(peer.bound());
    smsctl_run r = run_smsctl(root, {"contacts", "edit", "Bo", "123", "--name", "Bob"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(peer.bodies(), (std::vector<std::string>{"get-sms phone_number 123^|^",
                                                       "edit-sms phone_book Bo^|^123^|^Bob^|^123^|^desk 4^|^"}));
}

TEST(Smsctl, ImportHandsOverTheFileAndReadsTheMarkers)
{
    for (bool refused : {false, true}) {
        temp_root root;
        // The handler plays msghub's part of the import and writes its marker before it replies,
        // so the file is there when smsctl gets the reply. The reply is empty in both rounds; the
        // marker alone tells a refusal from an import.
        fake_frontend_peer peer(root, [&](const std::string&) {
            if (refused)
                root.write_file("/var/tmp/csv_empty_err", "line 3: the mobile number is empty\n");
            else
                root.write_file("/var/run/csv_import_report", "added=12\nskipped=1\nduplicates=3\n");
            return frontend_reply{""};
        });
        ASSERT_TRUE(peer.bound());
        std::string csv = root.dir() + "/book.csv";
        root.write_file("/book.csv", "Jörg,Lee,+123,desk\r\n");
        smsctl_run r = run_smsctl(root, {"import", csv, "--map", "1,2,3,0"});
        EXPECT_EQ(r.status, refused ? 1 : 0) << r.output;
        EXPECT_NE(r.output.find(refused ? "line 3: the mobile number is empty; nothing was imported"
                                        : "12 added, 1 skipped (no digit in the number), 3 already in the book"),
                  std::string::npos)
            << r.output;
        // The report and the error marker are removed once read, so a later import cannot take an
        // old result for its own.
        EXPECT_FALSE(root.exists("/var/run/csv_import_report"));
        EXPECT_EQ(peer.bodies(), std::vector<std::string>{"CSVFILE"});
        // The file is handed over in Latin-1, as the book stores names, with its line ends kept.
        // The map goes beside it with one column number per line, where 0 stands for a field the
        // file does not have.
        EXPECT_EQ(root.read_file("/var/run/AddressBook.csv"), "J\xF6rg,Lee,+123,desk\r\n");
        EXPECT_EQ(root.read_file("/var/run/csv_frmt.dat"), "1\n2\n3\n0\n");
        EXPECT_FALSE(root.exists("/var/tmp/csv_empty_err"));
    }
    temp_root root;
    fake_frontend_peer peer(root);
    // The map gives the columns of first name, last name, number and description. Refused are a 0
    // for the first name or for the number, a column used twice, a map with three entries and a
    // column above 4.
    for (const char* bad_map : {"0,2,3,4", "1,2,0,4", "1,1,3,4", "1,2,3", "1,2,3,5"})
        EXPECT_EQ(run_smsctl(root, {"import", root.dir() + "/x.csv", "--map", bad_map}).status, 2) << bad_map;
}

TEST(Smsctl, CommandsSpeakMsghubsLanguage)
{
    // Fields end with a separator even when empty, hence the doubled one after Zoë's number.
    // Entries of a list inside a field end with "]|[", and "[null]" stands for no list or, for a
    // group, for everyone. The keyword Ω makes enc=2 cover the text as well, so "hi" goes out as
    // "0068;0069" although it would fit a plain encoding.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"contacts", "add", "Ann Lee", "+123", "--description", "desk", "--group", "Family", "--group", "Work"},
         "add-sms phone_book Ann Lee^|^+123^|^desk^|^Family^|^Work^|^"},
        {{"contacts", "add", "Zoë", "5"}, "add-sms phone_book Zo\xEB^|^5^|^^|^"},
        {{"contacts", "delete", "Ann", "1"}, "del-sms phone_book Ann^|^1^|^"},
        {{"contacts", "find", "An"}, "get-sms phone_book An^|^1^|^"},
        {{"groups", "add", "Family", "Ann", "1", "Bo", "2"}, "add-sms groups Family^|^Ann^|^1^|^Bo^|^2^|^"},
        {{"groups", "add", "All", "--all"}, "add-sms groups All^|^[null]^|^"},
        {{"groups", "rename", "Family", "Kin"}, "edit-sms groups Family^|^Kin^|^"},
        {{"groups", "leave", "Family", "Ann", "1"}, "del-sms group Family^|^Ann^|^1^|^"},
        {{"sort", "number"}, "sort-address-book 1^|^"},
        {{"reset-modem"}, "sms-modem-reset 1"},
        {{"save"}, "save-address-book ^|^"},
        {{"triggers", "add", "MEET", "See you", "--group", "Family", "--priority", "3"},
         "add-sms trigger sms enc=0^|^3^|^MEET^|^See you^|^Family]|[^|^NO^|^[null]]|[^|^"},
        {{"triggers", "add", "Ω", "hi", "--group", "G", "--sender", "Ann:+1"},
         "add-sms trigger sms enc=2^|^2^|^03a9^|^0068;0069^|^G]|[^|^YES^|^Ann]|[+1]|[^|^"},
        {{"triggers", "delete", "2"}, "del-sms trigger sms 2^|^"},
        {{"triggers", "preconf-add", "Hello", "--group", "A"}, "add-sms trigger preconf_sms enc=0^|^Hello^|^A]|[^|^"},
        {{"triggers", "action", "DELGROUP", "DG", "--auth"},
         "edit-sms trigger ctrl_data enc=0^|^DELGROUP^|^DG^|^YES^|^"},
    };
    temp_root root;
    // A member change lists the group before and after it: an empty group here.
    fake_frontend_peer peer(root, [](const std::string& body) {
        // The space after "group" keeps this from matching "get-sms groups".
        if (body.rfind("get-sms group ", 0) == 0) return frontend_reply{"/var/run/RESPONSE_FILE", trailer(0)};
        return frontend_reply{"SUCCESS"};
    });
    ASSERT_TRUE(peer.bound());
    // One peer serves every case and its list of requests keeps growing, so this marks where the
    // requests of the next case begin.
    size_t seen = 0;
    for (const auto& [args, body] : cases) {
        smsctl_run r = run_smsctl(root, args);
        auto bodies = peer.bodies();
        ASSERT_GT(bodies.size(), seen) << r.output;
        std::vector<std::string> commands;
        // The listings around a member change are left out, unless the case itself is about such a
        // listing; what remains must be exactly the one command.
        for (size_t k = seen; k < bodies.size(); ++k)
            if (bodies[k].rfind("get-sms group ", 0) != 0 || body.rfind("get-sms group ", 0) == 0)
                commands.push_back(bodies[k]);
        EXPECT_EQ(commands, std::vector<std::string>{body});
        seen = bodies.size();
    }
}

TEST(Smsctl, TriggerStoresAreReadFromThePathTheQueryOwns)
{
    temp_root root;
    // In the store the UCS2 text stands without the semicolons that the add command puts between
    // characters. "NO" is shown as auth false and "[null]" as an empty list of senders.
    std::string record = "^|^enc=2^|^2^|^03a9^|^00680069^|^Family]|[^|^NO^|^[null]]|[^|^";
    root.write_file("/var/config/trigger_broadcast", std::to_string(record.size()) + record);
    std::string reply = "/var/config/trigger_broadcast";
    // The reply is captured by reference, so the assignments further down change what the running
    // peer answers.
    fake_frontend_peer peer(root, [&](const std::string&) { return frontend_reply{reply}; });
    ASSERT_TRUE(peer.bound());
    smsctl_run listed = run_smsctl(root, {"--json", "triggers", "list"});
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("{\"position\":1,\"keyword\":\"Ω\",\"text\":\"hi\",\"groups\":[\"Family\"],"
                                 "\"priority\":2,\"auth\":false,\"senders\":[]}"),
              std::string::npos)
        << listed.output;
    EXPECT_EQ(peer.bodies().back(), "get-sms trigger sms^|^");
    reply = "/var/config/api.conf";
    EXPECT_EQ(run_smsctl(root, {"triggers", "list", "senders"}).status, 4) << "a reply naming another file";
    // Adding a sender is answered "SUCCESS" even when msghub kept nothing: the store decides.
    reply = "SUCCESS";
    // The sender store does not exist yet, so the "SUCCESS" is not believed and the command ends
    // with 1.
    smsctl_run added = run_smsctl(root, {"triggers", "sender-add", "Ann", "5"});
    EXPECT_EQ(added.status, 1) << added.output;
    // The 13 counts the bytes after it: three separators of 3, "Ann" and "5". With the sender in
    // the store the same reply now means success.
    root.write_file("/var/config/authenticate_list", "13^|^Ann^|^5^|^");
    EXPECT_EQ(run_smsctl(root, {"triggers", "sender-add", "Ann", "5"}).status, 0);
}

// No peer runs here, so a request to msghub would end with 3 instead of the expected 0 and 4.
TEST(Smsctl, StatusReadsTheRecordWithoutAskingMsghub)
{
    temp_root root;
    // The file is a head of 4 bytes and then records of 72 bytes, each starting with the message
    // id; record k therefore begins at 4 + 72 * k.
    std::string file(4 + 2 * 72, '\0');
    const uint32_t ids[] = {40, 41};
    memcpy(&file[4], &ids[0], 4);
    memcpy(&file[4 + 72], &ids[1], 4);
    // The status takes the upper ten bits of a 16-bit word, so it is shifted by 6 and may be at
    // most 1023. The record of message 40 keeps status 0, which would show if the wrong record
    // were read.
    const uint16_t status = 606 << 6;
    memcpy(&file[4 + 72 + 4], &status, 2);
    root.write_file("/var/config/api_stat.st", file);
    smsctl_run r = run_smsctl(root, {"status", "41", "--json"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"id\":41,\"status\":606,\"meaning\":\"unknown contact or group\""), std::string::npos)
        << r.output;
    smsctl_run missing = run_smsctl(root, {"status", "42"});
    EXPECT_EQ(missing.status, 4) << "not msghub's refusal";
    EXPECT_NE(missing.output.find("no status record for message 42"), std::string::npos) << missing.output;
}

// The queue as msghub will hand it out (priority 3 first, oldest first), the job the modem daemon
// holds, and the modem daemon's figures, all read from the files the gateway keeps.
TEST(Smsctl, QueueAndModemShowWhatTheGatewayHolds)
{
    temp_root root;
    // SQLite creates a missing database file but not the directories above it.
    std::filesystem::create_directories(root.path("/var/Jobs"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root.path("/var/Jobs/PendingJobs.db").c_str(), &db), SQLITE_OK);
    // The jobs are stored in the order first, urgent, second, which differs from the order
    // expected below, so a plain listing of the table would fail.
    ASSERT_EQ(sqlite3_exec(db,
                           "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER, "
                           "dt_time datetime, job_data varchar(5120));"
                           "insert into job_table values ('send-sms /tmp/a-0-2', 0, 2, '26/12/21:10:00:00', "
                           "'admin)|(0)|(5)|(first)|(NUMBER:3:+1^|^');"
                           "insert into job_table values ('send-sms api /tmp/b-77-0-3', 0, 3, '26/12/21:10:00:01', "
                           "'ops)|(0)|(6)|(urgent)|(NUMBER:3:+2^|^');"
                           "insert into job_table values ('send-sms /tmp/c-0-2', 0, 2, '26/12/21:10:00:02', "
                           "'admin)|(0)|(6)|(second)|(NUMBER:3:+3^|^');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // The job file begins with three 32-bit numbers in the machine's byte order, followed directly
    // by the text. The first is shown as the number of recipients, and 4 is the length of "held".
    int32_t head[3] = {2, 0, 4};
    root.write_file("/tmp/held-0-2", std::string(reinterpret_cast<const char*>(head), sizeof head) + "held");
    root.write_file("/var/run/unfinished_jobs", "/tmp/held-0-2\n");
    root.write_file("/var/run/sms_stats_modem0",
                    "sigVal=17\nsmsCount=42\nsend_rate=1\nrecv_rate=0\nsim_status=Enabled\n");

    smsctl_run queue = run_smsctl(root, {"--json", "queue"});
    EXPECT_EQ(queue.status, 0) << queue.output;
    size_t urgent = queue.output.find("urgent"), first = queue.output.find("first"), second = queue.output.find("second");
    // A word that is not found gives npos, the largest value, which would satisfy the comparison
    // of first with second. A missing "urgent" or "first" fails the comparisons by itself.
    ASSERT_NE(second, std::string::npos) << queue.output;
    EXPECT_LT(urgent, first);
    EXPECT_LT(first, second);
    EXPECT_NE(queue.output.find("\"held\":[{\"job_file\":\"/tmp/held-0-2\",\"text\":\"held\",\"recipients\":2}]"),
              std::string::npos)
        << queue.output;
    EXPECT_NE(run_smsctl(root, {"queue"}).output.find("3 jobs waiting"), std::string::npos);

    smsctl_run modem = run_smsctl(root, {"modem"});
    EXPECT_EQ(modem.status, 0) << modem.output;
    for (const char* shown : {"Modem ready          unknown (msghub is not running)", "SIM                  Enabled",
                              "Signal (RSSI)        17 of 31", "Sent in total        42"})
        EXPECT_NE(modem.output.find(shown), std::string::npos) << shown << "\n" << modem.output;

    // The peer starts only now, so the queue and the modem figures above were read without any
    // server.
    fake_frontend_peer peer(root);
    ASSERT_TRUE(peer.bound());
    EXPECT_EQ(run_smsctl(root, {"queue", "cancel", "2"}).status, 0);
    EXPECT_EQ(run_smsctl(root, {"queue", "cancel", "all"}).status, 0);
    // The 4 is refused by smsctl itself, so the peer sees two commands; "all" is sent as 0.
    EXPECT_EQ(run_smsctl(root, {"queue", "cancel", "4"}).status, 2);
    EXPECT_EQ(peer.bodies(), (std::vector<std::string>{"sms-jobs-cancel 2", "sms-jobs-cancel 0"}));
}
