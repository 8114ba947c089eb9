// A storm of direct deliveries, in PDU mode (concatenation on, the 3GPP 7-bit set) and in text mode:
// the simulated modem is handed messages as fast as it takes them (a "memory full" answer is asked
// again), while msghub's report socket is read all along, or bound and not read until the storm is
// over (mlink then spools). Every message reaches msghub once and in the order it was handed over, and
// the modem is told each one was taken.
// SMSGW_SOAK=long (make soak) hands over 1000 messages a run, the default 200 (some seconds each).
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "support/line_fixture.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double limit = 120; // real seconds, generous for a loaded machine

int storm_size()
{
    const char* v = std::getenv("SMSGW_SOAK");
    return v && std::string(v) == "long" ? 1000 : 200;
}

// Long texts (some 300 characters a message on the line), so that a few messages queued up behind
// the one being acknowledged are longer than one read of the line.
std::string storm_text(int k)
{
    std::string text = "storm " + std::to_string(k) + " of the messages that come in all at once ";
    while (text.size() < 150)
        text += static_cast<char>('a' + text.size() % 26);
    return text;
}

struct storm_case {
    bool pdu;
    bool reading; // msghub's report socket is read during the storm
};

class MlinkStorm : public ::testing::TestWithParam<storm_case> {
  protected:
    MlinkStorm() : root(0.01), hub(root), sim(root)
    {
        root.write_file("/var/config/general_conf", "log_level=3\n");
        root.write_file("/var/config/api.conf",
                        GetParam().pdu ? "pdu-status=enable\npdu-combinesend=enable\nsevenbit-charset=3gpp\n"
                                       : "pdu-status=disable\nsevenbit-charset=3gpp\n");
    }
    ~MlinkStorm() override { daemon.stop(); }

    std::optional<long long> status(const std::string& field)
    {
        std::string reply = sim.command("status");
        size_t brace = reply.find('{');
        return brace == std::string::npos ? std::nullopt : json_int_field(reply.substr(brace), field);
    }

    // The texts of the received-message records read from the report socket so far, in order.
    void collect_records()
    {
        records.clear();
        for (const std::string& d : hub.datagrams()) {
            if (!d.starts_with("SMSG")) continue;
            // SMSG0^|^number^|^date^|^time^|^text^|^encoding^|^
            size_t at = 0;
            for (int field = 0; field < 4 && at != std::string::npos; ++field)
                at = d.find("^|^", at == 0 ? 0 : at + 3);
            size_t end = at == std::string::npos ? at : d.find("^|^", at + 3);
            records.push_back(end == std::string::npos ? d : d.substr(at + 3, end - at - 3));
        }
    }

    temp_root root;
    fake_msghub hub;
    modemsim_driver sim;
    child_process daemon;
    std::vector<std::string> records;
};

TEST_P(MlinkStorm, EveryDeliveryIsReportedOnceInOrderAndAcknowledged)
{
    const bool reading = GetParam().reading;
    const int total = storm_size();
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(daemon.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out"));
    // Until the daemon has the modem deliver messages directly, they are stored on the SIM.
    ASSERT_TRUE(wait_until([&] { return occurrences(sim.log_text(), "RECV AT+CNMI=2,2,0,0,0") > 0; }, limit))
        << read_whole_file(root.dir() + "/mlink.out");

    for (int k = 0; k < total; ++k) {
        std::string reply;
        ASSERT_TRUE(wait_until(
            [&] {
                reply = sim.command("deliver +15557000" + std::to_string(100 + k % 900) + " " + storm_text(k));
                return reply != "ERROR memory full";
            },
            limit));
        ASSERT_EQ(reply, "OK") << k;
        if (reading) collect_records();
    }
    // Once the modem has been told of every message, every record is sent or spooled.
    EXPECT_TRUE(wait_until([&] { return status("acks").value_or(0) >= total; }, limit))
        << "acknowledged: " << status("acks").value_or(-1);
    EXPECT_TRUE(wait_until(
        [&] {
            collect_records();
            return records.size() >= static_cast<size_t>(total);
        },
        limit))
        << records.size() << " records";
    collect_records();

    std::string missing, twice;
    for (int k = 0; k < total; ++k) {
        long n = std::count(records.begin(), records.end(), storm_text(k));
        if (n == 0) missing += " " + std::to_string(k);
        if (n > 1) twice += " " + std::to_string(k);
    }
    EXPECT_EQ(missing, "") << "never reported";
    EXPECT_EQ(twice, "") << "reported more than once";
    std::vector<std::string> expected;
    for (int k = 0; k < total; ++k)
        expected.push_back(storm_text(k));
    EXPECT_TRUE(records == expected) << "out of order";
    EXPECT_EQ(status("acks"), total);
    EXPECT_EQ(status("unacked"), 0);
    EXPECT_EQ(occurrences(root.syslog(), "RECV FROM"), total);
    EXPECT_EQ(occurrences(sim.log_text(), "DROP"), 0) << "the simulator's line overran";
}

INSTANTIATE_TEST_SUITE_P(Modes, MlinkStorm,
                         ::testing::Values(storm_case{true, true}, storm_case{true, false}, storm_case{false, true},
                                           storm_case{false, false}),
                         [](const auto& info) {
                             return std::string(info.param.pdu ? "Pdu" : "Text") +
                                    (info.param.reading ? "Reading" : "NotReading");
                         });

} // namespace
