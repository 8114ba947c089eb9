// The web console in a real browser: a headless Chromium, driven through chromedriver, signs in on the
// page served by smsweb and works the gateway (msghub, mlink, modemsim) through it, as an operator would.
// Where Chromium or chromedriver is missing, every test here is skipped.
#include "webdriver_session.h"

#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* password = "console test 7";

// Runs `smsweb --set-password` with the password on its standard input; its exit status.
int set_password(const std::string& out_file)
{
    int in[2];
    if (pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::string program = built_program("smsweb");
        execl(program.c_str(), program.c_str(), "--set-password", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    std::string line = std::string(password) + "\n";
    bool written = write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return written && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string screenshot_path(const std::string& name = "smsweb_console.png")
{
    return (std::filesystem::path(SMSGW_BIN_DIR).parent_path() / name).string();
}

// The table headings and buttons on show whose text breaks inside a word: a word whose pieces stand on
// more than one line.
constexpr const char* words_broken = R"(
    const broken = [];
    for (const el of document.querySelectorAll('th, button')) {
      if (!el.getClientRects().length) continue;
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        for (const m of node.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const tops = new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top)));
          if (tops.size > 1) broken.push(el.tagName + ': ' + el.textContent.trim());
        }
      }
    }
    return broken;)";

} // namespace

class smsweb_console_test : public msghub_fixture {
  protected:
    void prepare_root() override
    {
        // The full 7-bit alphabet with its escape pairs, as the console counts by default.
        root.write_file("/var/config/api.conf", "sevenbit-charset=3gpp\n");
        // No status file: as on a fresh installation, msghub makes it and the console's sends add the
        // records of their message ids.
        // The trigger stores come with an installation, empty but for one record per action.
        for (const char* store :
             {"/var/config/trigger_broadcast", "/var/config/preconf_sms", "/var/config/authenticate_list"})
            root.write_file(store, "");
        const std::string action = "^|^enc=0^|^ADD^|^ADDENTRY^|^NO^|^";
        root.write_file("/var/config/trigger_ctrl", std::to_string(action.size()) + action);
    }
    void SetUp() override
    {
        if (std::optional<std::string> why = missing_browser())
            GTEST_SKIP() << *why << ": the browser test of the web console is skipped";
        msghub_fixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(set_password(root.dir() + "/smsweb.out"), 0) << read_whole_file(root.dir() + "/smsweb.out");
        ASSERT_TRUE(start_smsweb()) << read_whole_file(root.dir() + "/smsweb.out");
        ASSERT_EQ(browser.start(window_width(), 1000), "");
    }
    void TearDown() override
    {
        browser.quit();
        web.stop();
        msghub_fixture::TearDown();
    }
    virtual int window_width() const { return 1280; }

    // smsweb on a free port of the loopback address, answering its page.
    bool start_smsweb()
    {
        port = free_tcp_port();
        // The server adds the instance's port offset to the port it is given.
        std::string listen = "127.0.0.1:" + std::to_string(port - root.port_offset());
        if (port == 0 || !web.start(built_program("smsweb"), {"--listen", listen}, root.dir() + "/smsweb.out"))
            return false;
        return poll_until(
            [&] {
                httplib::Client c("127.0.0.1", port);
                httplib::Result r = c.Get("/");
                return r && r->status == 200;
            },
            limit);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    bool shown(const std::string& id)
    {
        return browser.script("const e = document.getElementById(arguments[0]); return !!e && !e.hidden;", {id}) ==
               true;
    }
    std::string focused()
    {
        nlohmann::json id = browser.script("return document.activeElement ? document.activeElement.id : '';");
        return id.is_string() ? id.get<std::string>() : "";
    }
    bool page_shows(const std::string& css, const std::string& text)
    {
        return poll_until([&] { return browser.text(css).find(text) != std::string::npos; }, limit);
    }

    void open_page()
    {
        ASSERT_TRUE(browser.navigate(url()));
        ASSERT_TRUE(poll_until([&] { return shown("signin"); }, limit)) << "no sign-in form";
    }
    void sign_in()
    {
        open_page();
        ASSERT_TRUE(browser.type("#password", password));
        ASSERT_TRUE(browser.click("#signin-form button[type=submit]"));
        ASSERT_TRUE(poll_until([&] { return shown("console"); }, limit)) << browser.text("#signin");
    }

    // The numbers the modem accepted a message of this text for.
    std::vector<std::string> sent_to(const std::string& text) const
    {
        std::vector<std::string> to;
        for (const std::string& line : sim.outbox_lines())
            if (json_string_field(line, "text") == text) to.push_back(json_string_field(line, "to").value_or(""));
        return to;
    }
    bool modem_sent(const std::string& text, const std::string& number) const
    {
        return poll_until([&] { return sent_to(text) == std::vector<std::string>{number}; }, limit);
    }

    webdriver_session browser{root};
    child_process web;
    int port = 0;
};

TEST_F(smsweb_console_test, SignsInSendsAndShowsTheMessageAsSent)
{
    sign_in();
    const std::string text = "Hello from the console";
    ASSERT_TRUE(browser.type("#send-to", "+15551234567"));
    ASSERT_TRUE(browser.type("#send-text", text));
    ASSERT_TRUE(browser.type("#send-api-id", "7"));
    EXPECT_TRUE(page_shows("#send-counter", "22 characters, 1 part, GSM 7-bit"));
    ASSERT_TRUE(browser.click("#send-button"));

    EXPECT_TRUE(page_shows("#sent-list", " for +15551234567")) << browser.text("#send");
    EXPECT_TRUE(page_shows("#sent-list", "1 part")) << browser.text("#sent-list");
    EXPECT_TRUE(page_shows("#sent-list", text));
    // The page follows the API message's status until the modem daemon reported it done; the entry says
    // "Accepted" until then and the outcome after.
    EXPECT_TRUE(page_shows("#sent-list", "Message 7: done")) << browser.text("#sent-list");
    EXPECT_TRUE(page_shows("#sent-list .sent-outcome", "Done")) << browser.text("#sent-list");
    EXPECT_EQ(browser.text("#send-error"), "");
    EXPECT_TRUE(modem_sent(text, "+15551234567"));
    // The modem's panel follows the modem daemon's statistics, which it writes when asked with SIGUSR1.
    EXPECT_TRUE(page_shows("#status-list", "Modem ready\nyes")) << browser.text("#status");
    ASSERT_EQ(sim.command("csq 20"), "OK");
    EXPECT_TRUE(poll_until(
        [&] {
            if (record().pid != 0) kill(record().pid, SIGUSR1);
            return browser.text("#signal-text") == "Signal 2 of 3 bars (RSSI 20)";
        },
        limit))
        << browser.text("#status");
    EXPECT_EQ(browser.script("return document.querySelectorAll('#signal-bars .on').length;"), 2);
    EXPECT_TRUE(browser.screenshot(screenshot_path())) << screenshot_path();

    ASSERT_TRUE(browser.click("#signout"));
    EXPECT_TRUE(poll_until([&] { return shown("signin") && !shown("console"); }, limit));
}

TEST_F(smsweb_console_test, SignsInAndSendsWithTheKeyboardAlone)
{
    open_page();
    ASSERT_EQ(focused(), "password");
    std::vector<std::string> keys = webdriver_session::keys_of(password);
    keys.push_back(key_enter);
    ASSERT_TRUE(browser.press(keys));
    ASSERT_TRUE(poll_until([&] { return shown("console"); }, limit)) << browser.text("#signin");
    ASSERT_TRUE(poll_until([&] { return focused() == "send-to"; }, limit));

    // Tab walks the send form top to bottom; the fresh book has no groups, so no group boxes in between.
    auto tab_to = [&](const std::string& target) {
        std::vector<std::string> seen;
        while (seen.size() < 10 && (seen.empty() || seen.back() != target)) {
            browser.press({key_tab});
            seen.push_back(focused());
        }
        return seen;
    };
    const std::string text = "Typed, not clicked";
    ASSERT_TRUE(browser.press(webdriver_session::keys_of("+15557654321")));
    EXPECT_EQ(tab_to("send-text"), (std::vector<std::string>{"send-find", "send-all", "send-text"}));
    ASSERT_TRUE(browser.press(webdriver_session::keys_of(text)));
    EXPECT_EQ(tab_to("send-button"), (std::vector<std::string>{"send-priority", "send-api-id", "send-button"}));
    ASSERT_TRUE(browser.press({key_enter}));

    EXPECT_TRUE(page_shows("#sent-list", "Accepted for +15557654321")) << browser.text("#send");
    EXPECT_TRUE(modem_sent(text, "+15557654321"));
}

namespace {

std::string repeated(const std::string& piece, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// The page's own count of each text (before it asks the server) against the server's estimate.
void expect_counts_agree(webdriver_session& browser, const std::vector<std::string>& texts)
{
    const std::string compare = R"(
        const done = arguments[arguments.length - 1];
        const local = countMessage(arguments[0]);
        fetch('/api/messages/estimate', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                         body: JSON.stringify({text: arguments[0]})})
          .then((r) => r.json())
          .then((s) => done([local.encoding, local.parts, local.characters, s.encoding, s.parts, s.characters]))
          .catch((e) => done(String(e)));)";
    for (const std::string& text : texts) {
        webdriver_result r = browser.command("POST", "/execute/async", {{"script", compare}, {"args", {text}}});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_TRUE(r.value.is_array() && r.value.size() == 6) << r.value.dump();
        EXPECT_EQ(r.value[0], r.value[3]) << "encoding of " << text;
        EXPECT_EQ(r.value[1], r.value[4]) << "parts of " << text;
        EXPECT_EQ(r.value[2], r.value[5]) << "characters of " << text;
    }
}

} // namespace

// The page counts as the gateway does, with either 7-bit set of the modem daemon's settings.
TEST_F(smsweb_console_test, CountsCharactersAndPartsAsTheServerDoes)
{
    sign_in();
    expect_counts_agree(browser, {
                                     "hello", std::string(160, 'a'),  // one full 7-bit part
                                     std::string(161, 'a'),           // two parts
                                     std::string(308, 'a'),           // two parts of 154
                                     std::string(309, 'a'),           // three
                                     std::string(80, '{'),            // escape pairs: 160 septets, one part
                                     std::string(81, '{'),            // 162 septets, two parts
                                     "Gr\u00fc\u00dfe \u00e0 \u00a3", // Latin-1 letters of the 7-bit set
                                     "5 \u20ac",                      // the euro sign is not Latin-1: UCS2
                                     "\u00e2",                        // Latin-1, not in the 7-bit set: UCS2
                                     repeated("\u0436", 70),          // one UCS2 part
                                     repeated("\u0436", 71),          // two
                                     repeated("\u0436", 200),         // four parts of 64
                                     "\U0001F600",                    // beyond 16 bits: two UCS2 units
                                 });
    // The counter under the box switches as the text is typed.
    ASSERT_TRUE(browser.type("#send-text", "Gr\u00fc\u00dfe"));
    EXPECT_TRUE(page_shows("#send-counter", "5 characters, 1 part, GSM 7-bit"));
    ASSERT_TRUE(browser.type("#send-text", " \u20ac"));
    EXPECT_TRUE(page_shows("#send-counter", "7 characters, 1 part, UCS2"));

    // Without the setting only plain ASCII goes as 7-bit, one code per character. The page learns that
    // from the server's first answer that differs from its own count.
    std::filesystem::remove(root.path("/var/config/api.conf"));
    ASSERT_TRUE(browser.command("POST", "/element/" + browser.find("#send-text") + "/clear").ok);
    ASSERT_TRUE(browser.type("#send-text", "\u00fc"));
    EXPECT_TRUE(page_shows("#send-counter", "1 character, 1 part, UCS2"));
    expect_counts_agree(browser, {"Gr\u00fc\u00dfe", std::string(100, '{'), std::string(161, '['), "plain"});
}

// Names and numbers come back from the server and go into the page as text: markup in them stays visible
// characters and never becomes an element.
TEST_F(smsweb_console_test, EditsContactsAndShowsTheirTextAsText)
{
    sign_in();
    const std::string name = "<img src=x id=injected>Ann";
    ASSERT_TRUE(browser.type("#contact-name", name));
    ASSERT_TRUE(browser.type("#contact-number", "+15550001111"));
    ASSERT_TRUE(browser.type("#contact-description", "<b>sister</b>"));
    ASSERT_TRUE(browser.click("#contact-save"));
    ASSERT_TRUE(page_shows("#contacts-table", name)) << browser.text("#contacts");
    EXPECT_TRUE(page_shows("#contacts-table", "<b>sister</b>"));
    EXPECT_EQ(browser.script("return document.querySelectorAll('#injected, #contacts-table b').length;"), 0);
    EXPECT_TRUE(page_shows("#contacts-caption", "1 contact"));

    ASSERT_TRUE(browser.click("#contacts-table tbody button")); // Edit
    ASSERT_TRUE(browser.type("#contact-number", "2"));          // +155500011112
    ASSERT_TRUE(browser.click("#contact-save"));
    EXPECT_TRUE(page_shows("#contacts-table", "+155500011112")) << browser.text("#contacts");

    ASSERT_TRUE(browser.click("#contacts-table tbody button.danger")); // Delete, confirmed
    EXPECT_TRUE(page_shows("#contacts-caption", "0 contacts")) << browser.text("#contacts");
}

// A group made on the page, with a member picked by searching, is offered as a recipient of the send form.
TEST_F(smsweb_console_test, MakesAGroupAndPicksItsMemberBySearching)
{
    sign_in();
    ASSERT_TRUE(browser.type("#contact-name", "Ann Lee"));
    ASSERT_TRUE(browser.type("#contact-number", "+15550002222"));
    ASSERT_TRUE(browser.click("#contact-save"));
    ASSERT_TRUE(page_shows("#contacts-table", "Ann Lee"));

    ASSERT_TRUE(browser.type("#group-new-name", "Family"));
    ASSERT_TRUE(browser.press({key_enter}));
    ASSERT_TRUE(page_shows("#group-detail-title", "Group Family")) << browser.text("#groups");
    ASSERT_TRUE(browser.type("#member-find", "An"));
    ASSERT_TRUE(page_shows("#member-find-results", "Add Ann Lee (+15550002222)"));
    ASSERT_TRUE(browser.press({key_enter}));
    EXPECT_TRUE(page_shows("#member-table", "+15550002222")) << browser.text("#groups");
    EXPECT_TRUE(page_shows("#send-groups", "Family"));

    // Sent to the group, the message reaches its one member.
    ASSERT_TRUE(browser.click("#send-groups input[value=Family]"));
    ASSERT_TRUE(browser.type("#send-text", "To the family"));
    ASSERT_TRUE(browser.click("#send-button"));
    EXPECT_TRUE(page_shows("#sent-list", "Accepted for group Family")) << browser.text("#send");
    EXPECT_TRUE(modem_sent("To the family", "+15550002222"));
}

// Every table heading and button keeps its words whole at 1280 px, with the tables filled; an error is
// shown beside the field it is about and brought into view.
TEST_F(smsweb_console_test, KeepsWordsWholeAndShowsAnErrorWhereTheEyeIs)
{
    sign_in();
    ASSERT_TRUE(browser.type("#contact-name", "Ann Lee"));
    ASSERT_TRUE(browser.type("#contact-number", "+15550004444"));
    // Long texts squeeze the other columns of their tables.
    const std::string long_text = "Meeting at five in the large room on the second floor, bring the quarterly "
                                  "figures, the signed forms and something to write with";
    ASSERT_TRUE(browser.type("#contact-description", long_text));
    ASSERT_TRUE(browser.click("#contact-save"));
    ASSERT_TRUE(page_shows("#contacts-table", "Ann Lee"));
    ASSERT_TRUE(browser.type("#group-new-name", "Family"));
    ASSERT_TRUE(browser.press({key_enter}));
    ASSERT_TRUE(page_shows("#group-detail-title", "Group Family"));
    ASSERT_TRUE(browser.type("#broadcast-keyword", "NEWS"));
    ASSERT_TRUE(browser.type("#broadcast-text", long_text));
    ASSERT_TRUE(browser.type("#broadcast-groups", "Family"));
    ASSERT_TRUE(browser.click("#broadcast-form button[type=submit]"));
    ASSERT_TRUE(page_shows("#broadcast-table", "NEWS"));
    EXPECT_EQ(browser.script(words_broken), nlohmann::json::array());
    EXPECT_TRUE(browser.screenshot(screenshot_path("smsweb_console_tables.png")));

    // A contact chosen for the send and deleted before it: the send names what the book lacks, and the
    // page shows it beside the chosen contacts, scrolled into view, with nothing sent.
    ASSERT_TRUE(browser.type("#send-find", "Ann"));
    ASSERT_TRUE(page_shows("#send-find-results", "Ann Lee"));
    ASSERT_TRUE(browser.press({key_enter}));
    ASSERT_TRUE(page_shows("#send-chosen", "Ann Lee"));
    ASSERT_TRUE(browser.type("#send-text", "To a contact that went"));
    browser.script("fetch('/api/contacts?name=Ann%20Lee&number=%2B15550004444', {method: 'DELETE'});");
    ASSERT_TRUE(poll_until(
        [&] { return browser.script("return fetch('/api/contacts').then((r) => r.json()).then((d) => d.total);") == 0; },
        limit));
    browser.script("window.scrollTo(0, document.body.scrollHeight); document.getElementById('send-button').click();");
    EXPECT_TRUE(page_shows("#send-names-error", "Not in the address book: Ann Lee.")) << browser.text("#send");
    EXPECT_EQ(browser.text("#send-error"), "Nothing was sent.");
    EXPECT_TRUE(poll_until(
        [&] {
            return browser.script(R"(const r = document.getElementById('send-names-error').getBoundingClientRect();
                                     return r.top >= 0 && r.bottom <= window.innerHeight;)") == true;
        },
        limit));
    EXPECT_TRUE(sent_to("To a contact that went").empty());
}

class smsweb_console_phone_test : public smsweb_console_test {
  protected:
    int window_width() const override { return 375; }
};

TEST_F(smsweb_console_phone_test, FitsAPhoneScreenInOneColumn)
{
    sign_in();
    ASSERT_EQ(browser.script("return window.innerWidth;"), 375);
    ASSERT_TRUE(page_shows("#status-list", "Modem ready"));
    ASSERT_TRUE(page_shows("#contacts-caption", "contacts"));
    EXPECT_EQ(browser.script("return document.documentElement.scrollWidth > window.innerWidth;"), false)
        << browser.script("return document.documentElement.scrollWidth;").dump();
    // The send form and the modem's panel stand one above the other, not side by side.
    EXPECT_EQ(browser.script(R"(
        const a = document.getElementById('send').getBoundingClientRect();
        const b = document.getElementById('status').getBoundingClientRect();
        return a.left === b.left && b.top >= a.bottom;)"),
              true);
    EXPECT_TRUE(browser.screenshot(screenshot_path("smsweb_console_phone.png")));
}

// Each kind of trigger is added, changed and deleted through its own form on the page.
TEST_F(smsweb_console_test, KeepsTriggersOfEveryKind)
{
    sign_in();
    ASSERT_TRUE(browser.type("#group-new-name", "Staff"));
    ASSERT_TRUE(browser.press({key_enter}));
    ASSERT_TRUE(page_shows("#group-detail-title", "Group Staff")) << browser.text("#groups");

    ASSERT_TRUE(browser.type("#broadcast-keyword", "NEWS"));
    ASSERT_TRUE(browser.type("#broadcast-text", "Meeting at five"));
    ASSERT_TRUE(browser.type("#broadcast-groups", "Staff"));
    ASSERT_TRUE(browser.click("#broadcast-form button[type=submit]"));
    EXPECT_TRUE(page_shows("#broadcast-table", "NEWS\tMeeting at five\tStaff\t2")) << browser.text("#triggers");

    ASSERT_TRUE(browser.type("#preconf-text", "Back in ten minutes"));
    ASSERT_TRUE(browser.press({key_enter}));
    EXPECT_TRUE(page_shows("#preconf-table", "Back in ten minutes")) << browser.text("#triggers");

    ASSERT_TRUE(browser.type("#sender-name", "Ann Lee"));
    ASSERT_TRUE(browser.type("#sender-number", "+15550003333"));
    ASSERT_TRUE(browser.press({key_enter}));
    EXPECT_TRUE(page_shows("#sender-table", "Ann Lee\t+15550003333")) << browser.text("#triggers");

    // The first action's keyword, set and then seen again on a fresh load of the page.
    std::string action = browser.text("#action-list label");
    ASSERT_FALSE(action.empty()) << browser.text("#triggers");
    ASSERT_TRUE(browser.command("POST", "/element/" + browser.find("#action-keyword-0") + "/clear").ok);
    ASSERT_TRUE(browser.type("#action-keyword-0", "JOINME"));
    ASSERT_TRUE(browser.press({key_enter}));
    ASSERT_TRUE(page_shows("#notice", "Keyword of " + action + " set.")) << browser.text("#trigger-error");
    ASSERT_TRUE(browser.navigate(url()));
    ASSERT_TRUE(poll_until([&] { return shown("console"); }, limit));
    EXPECT_TRUE(poll_until(
        [&] { return browser.script("return document.getElementById('action-keyword-0')?.value;") == "JOINME"; },
        limit));

    for (const char* table : {"#broadcast-table", "#preconf-table", "#sender-table"}) {
        ASSERT_TRUE(page_shows(table, "Delete"));
        ASSERT_TRUE(browser.click(std::string(table) + " tbody button.danger"));
        EXPECT_TRUE(page_shows(table, "None.")) << table << ": " << browser.text("#triggers");
    }
}

// Pages of ten, as msghub lists them, and a search by the start of the name that narrows the table.
TEST_F(smsweb_console_test, PagesAndSearchesTheContacts)
{
    sign_in();
    const std::string add_eleven = R"(
        const done = arguments[arguments.length - 1];
        const adds = [];
        for (let i = 0; i < 11; i++) {
          const name = (i < 10 ? 'Member ' : 'Other ') + String(i).padStart(2, '0');
          adds.push(fetch('/api/contacts', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                            body: JSON.stringify({name, number: '+1555000' + (2000 + i)})}));
        }
        Promise.all(adds).then((rs) => done(rs.map((r) => r.status))).catch((e) => done(String(e)));)";
    webdriver_result added =
        browser.command("POST", "/execute/async", {{"script", add_eleven}, {"args", nlohmann::json::array()}});
    ASSERT_TRUE(added.ok) << added.error;
    ASSERT_EQ(added.value, nlohmann::json(std::vector<int>(11, 201)));

    ASSERT_TRUE(browser.navigate(url()));
    ASSERT_TRUE(page_shows("#contacts-page", "Page 1 of 2")) << browser.text("#contacts");
    EXPECT_TRUE(page_shows("#contacts-caption", "11 contacts"));
    EXPECT_EQ(browser.script("return document.querySelectorAll('#contacts-table tbody tr').length;"), 10);
    ASSERT_TRUE(browser.click("#contacts-next"));
    EXPECT_TRUE(page_shows("#contacts-page", "Page 2 of 2"));
    EXPECT_TRUE(page_shows("#contacts-table", "Other 10"));
    EXPECT_EQ(browser.script("return document.getElementById('contacts-next').disabled;"), true);

    ASSERT_TRUE(browser.type("#contacts-prefix", "Mem"));
    EXPECT_TRUE(page_shows("#contacts-caption", "10 contacts starting with \"Mem\"")) << browser.text("#contacts");
    EXPECT_TRUE(page_shows("#contacts-page", "Page 1 of 1"));
    EXPECT_EQ(browser.text("#contacts-table").find("Other"), std::string::npos);
}
