// The text on the air is the text typed: mlink against the simulated modem in text and PDU mode, with
// both 7-bit settings and the modem powering up in "GSM", "IRA" and "PCCP437". A table of the characters
// that differ between the sets is sent (as 7-bit and as UCS2) and received, before and after a modem
// reset; each arrives as typed or as the replacement the 7-bit setting documents. The time-setting
// message goes to the SIM's own number, comes back and must read exactly as sent.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "support/job_file_writer.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double patience = 60; // real seconds, generous for a loaded machine
const std::string own_number = "+15550009999";
const std::string recipient = "+15551230005";
const std::string sender = "+15551230007";

// The table, in UTF-8, one character between spaces.
const std::string table = "_ @ $ £ ¥ è é ù ì ò Ç Ø ø Å å Δ Φ Γ Λ Ω Π Ψ Σ Θ Ξ Æ æ ß É ¤ ¡ Ä Ö Ñ Ü § ¿ ä ö ñ ü à € "
                          "[ ] { } \\ ~ ^ |";
// The characters of the table that code page 437 lacks: a modem in "PCCP437" shows them as "?".
const std::u32string not_in_cp437 = U"ØøΔΛΠΨΞ¤§€";

std::u32string utf8_to_code_points(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string code_points_to_utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string latin1(const std::u32string& text)
{
    std::string out;
    for (char32_t cp : text)
        out += static_cast<char>(cp);
    return out;
}

std::string ucs2_hex(const std::u32string& text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char32_t cp : text)
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[cp >> shift & 0xF];
    return out;
}

bool ascii(char32_t c)
{
    return c >= 0x20 && c < 0x7F;
}

struct charset_case {
    bool pdu;
    bool gsm_3gpp;   // "sevenbit-charset": "3gpp", else "pccp437"
    std::string set; // modemsim's power-up set
};

std::string case_name(const ::testing::TestParamInfo<charset_case>& info)
{
    const charset_case& c = info.param;
    return std::string(c.pdu ? "Pdu" : "Text") + (c.gsm_3gpp ? "3gpp" : "Pccp437") + "PowerUp" + c.set;
}

class CharsetTable : public ::testing::TestWithParam<charset_case> {
  protected:
    CharsetTable() : root(0.02), hub(root), sim(root)
    {
        const charset_case& c = GetParam();
        root.write_file("/var/config/api.conf", std::string("pdu-status=") + (c.pdu ? "enable" : "disable") +
                                                    "\nsevenbit-charset=" + (c.gsm_3gpp ? "3gpp" : "pccp437") + "\n");
        root.write_file("/var/config/general_conf", "log_level=4\n");
        root.write_file("/var/config/mdm0_initstrings", "sim_number " + own_number + "\n");
    }
    ~CharsetTable() override { mlink.stop(); }

    // The 7-bit text of the table as it must reach the recipient: only Latin-1 travels as 7-bit inside
    // the system; "pccp437" keeps plain ASCII and turns the rest into spaces.
    std::u32string expected_sent(const std::u32string& typed) const
    {
        std::u32string out;
        for (char32_t c : typed)
            out += GetParam().gsm_3gpp || ascii(c) ? c : U' ';
        return out;
    }
    // The table delivered as a 7-bit message, as the record to msghub carries it (Latin-1): "3gpp" turns
    // the Greek capitals (no Latin-1 form) into spaces and the euro sign into "e"; "pccp437" keeps plain
    // ASCII, and a modem showing its texts in code page 437 has already made "?" of what that page lacks.
    std::string expected_received(const std::u32string& typed) const
    {
        const charset_case& c = GetParam();
        std::u32string out;
        for (char32_t ch : typed) {
            if (c.gsm_3gpp)
                out += ch == U'€' ? U'e' : ch > 0xFF ? U' ' : ch;
            else if (ascii(ch))
                out += ch;
            else
                out += !c.pdu && not_in_cp437.find(ch) != std::u32string::npos ? U'?' : U' ';
        }
        return latin1(out);
    }

    void start()
    {
        ASSERT_TRUE(sim.start({"--own-number", own_number, "--charset", GetParam().set}));
        int requests = hub.count("P_JB");
        ASSERT_TRUE(mlink.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out"));
        ASSERT_TRUE(hub.wait_for_count("P_JB", requests + 1, patience)) << read_whole_file(root.dir() + "/mlink.out");
    }

    // The texts of the outbox (UTF-8), in order, once it holds n messages.
    std::vector<std::string> sent_texts(size_t n)
    {
        EXPECT_TRUE(sim.wait_outbox(n, patience)) << "outbox: " << sim.outbox_lines().size();
        std::vector<std::string> texts;
        for (const std::string& line : sim.outbox_lines())
            texts.push_back(json_string_field(line, "text").value_or("?"));
        return texts;
    }

    // The text field of the first record from the number after `skip` of them, once it came.
    std::string received_text(const std::string& from, size_t skip = 0)
    {
        // The number as the modem gives it: PDU mode may leave out the "+" of an international number.
        std::string prefix = "SMSG0^|^" + from + "^|^";
        std::string without_plus = "SMSG0^|^" + from.substr(1) + "^|^";
        std::vector<std::string> found;
        wait_until(
            [&] {
                found.clear();
                for (const std::string& d : hub.datagrams()) {
                    if (d.rfind(prefix, 0) == 0) found.push_back(d);
                    if (d.rfind(without_plus, 0) == 0)
                        found.push_back("SMSG0^|^" + from + d.substr(8 + from.size() - 1));
                }
                return found.size() > skip;
            },
            patience);
        if (found.size() <= skip) return "(none)";
        // number, date, time, text, encoding: the text is the fourth field after the number.
        std::string rest = found[skip].substr(prefix.size());
        for (int field = 0; field < 2; ++field)
            rest = rest.substr(rest.find("^|^") + 3);
        return rest.substr(0, rest.rfind("^|^0^|^"));
    }

    int resets()
    {
        std::string log = root.syslog();
        int n = 0;
        for (size_t p = log.find("livelog: [SEND] : Modem Reset"); p != std::string::npos;
             p = log.find("livelog: [SEND] : Modem Reset", p + 1))
            ++n;
        return n;
    }

    void send(const std::string& job, int enctype, const std::string& text)
    {
        write_job_file(root, job, enctype, text, {recipient});
        ASSERT_TRUE(hub.send_command(job, 100));
    }

    temp_root root;
    fake_msghub hub;
    modemsim_driver sim;
    child_process mlink;
};

TEST_P(CharsetTable, SentAndReceivedAsTypedBeforeAndAfterAReset)
{
    start();
    // The time-setting message went to the own number first and came back word for word.
    EXPECT_EQ(received_text(own_number), "TIMESETTINGS_LOOP_BACK_MSG");

    std::u32string typed = utf8_to_code_points(table);
    std::u32string typed_latin1;
    for (char32_t c : typed)
        if (c <= 0xFF) typed_latin1 += c;
    std::u32string no_spaces;
    for (char32_t c : typed)
        if (c != U' ') no_spaces += c;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the start" : "after a reset");
        // Received first: after the UCS2 send the modem shows texts in "HEX" until the main loop puts it
        // back, and code page 437's "?" would then be spaces.
        ASSERT_EQ(sim.command("deliver " + sender + " " + table), "OK");
        EXPECT_EQ(received_text(sender, static_cast<size_t>(round)), expected_received(typed));

        size_t outbox = sim.outbox_lines().size();
        send("/tmp/tmpC" + std::to_string(round) + "a-0-2", 0, latin1(typed_latin1));
        send("/tmp/tmpC" + std::to_string(round) + "b-0-2", 2, ucs2_hex(no_spaces));
        std::vector<std::string> texts = sent_texts(outbox + 2);
        ASSERT_GE(texts.size(), outbox + 2);
        EXPECT_EQ(texts[outbox], code_points_to_utf8(expected_sent(typed_latin1)));
        EXPECT_EQ(texts[outbox + 1], code_points_to_utf8(no_spaces));

        if (round == 0) {
            // The reset ends with the selection of the character set.
            ASSERT_TRUE(hub.send_command("cmd reset_modem", 100));
            ASSERT_TRUE(wait_until([&] { return resets() == 2; }, patience));
            const std::string reset_log = "livelog: [SEND] : Modem Reset";
            ASSERT_TRUE(wait_until(
                [&] {
                    std::string log = root.syslog();
                    return log.find("livelog: [SEND] : AT+CSCS=", log.rfind(reset_log)) != std::string::npos;
                },
                patience));
        }
    }
    EXPECT_EQ(resets(), 2) << "the start's reset and the one asked for";
}

std::vector<charset_case> all_cases()
{
    std::vector<charset_case> cases;
    for (bool pdu : {false, true})
        for (bool gsm_3gpp : {false, true})
            for (const char* set : {"GSM", "IRA", "PCCP437"})
                cases.push_back({pdu, gsm_3gpp, set});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, CharsetTable, ::testing::ValuesIn(all_cases()), case_name);

} // namespace
