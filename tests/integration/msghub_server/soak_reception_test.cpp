// Reception across server restarts: incoming messages of every kind (direct, stored on the SIM and in
// the modem memory, 7-bit and UCS2, concatenated parts) in text and PDU mode, a share of them arriving
// while msghub is down and the first ones of each phase while a new mlink starts; each message and each
// part reaches the inbox logger exactly once, whether mlink reported it at once or kept it until the new
// server was there.
// SMSGW_SOAK=long (make soak) delivers 100 messages per mode, the default 24 (some seconds a mode).
#include "support/line_fixture.h"
#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

int messages_per_mode()
{
    const char* v = std::getenv("SMSGW_SOAK");
    return v && std::string(v) == "long" ? 100 : 24;
}

// Every message comes from its own number, so the logger's records are told apart by their sender.
std::string sender_of(int k)
{
    return "+17000000" + std::to_string(100 + k);
}

// An SMS-DELIVER of one UCS2 part of a two-part message, with an empty service-centre part.
std::string concat_part_pdu(int k, int seq, const std::string& ascii)
{
    std::string digits = sender_of(k).substr(1) + "F";
    std::string bcd;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bcd += digits[i + 1];
        bcd += digits[i];
    }
    char hex[8];
    std::string ud = "050003";
    std::snprintf(hex, sizeof hex, "%02X", k & 0xff);
    ud += std::string(hex) + "02";
    std::snprintf(hex, sizeof hex, "%02X", seq);
    ud += hex;
    for (char c : ascii) {
        std::snprintf(hex, sizeof hex, "00%02X", static_cast<unsigned char>(c));
        ud += hex;
    }
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(ud.size() / 2));
    return "00440B91" + bcd + "000820806291731408" + hex + ud;
}

class SoakReception : public msghub_fixture, public ::testing::WithParamInterface<bool> {
  protected:
    void prepare_root() override
    {
        root.write_file("/var/config/general_conf", "log_level=3\n");
        if (GetParam()) root.write_file("/var/config/api.conf", "pdu-status=enable\n");
    }

    // Hands message k to the simulated modem; the number of records it makes.
    int deliver(int k)
    {
        const std::string from = sender_of(k);
        const std::string text = "incoming " + std::to_string(k);
        std::string reply;
        switch (k % 5) {
        case 0:
            reply = sim.command("deliver " + from + " " + text);
            break;
        case 1:
            reply = sim.command("deliver-ucs2 " + from + " Grüße " + text);
            break;
        case 2:
            reply = sim.command("store SM " + from + " " + text);
            break;
        case 3:
            reply = sim.command("store ME " + from + " " + text);
            break;
        default:
            reply = sim.command("deliver-pdu " + concat_part_pdu(k, 1, "first half "));
            EXPECT_EQ(reply, "OK") << k;
            reply = sim.command("deliver-pdu " + concat_part_pdu(k, 2, "second half"));
            EXPECT_EQ(reply, "OK") << k;
            return 2;
        }
        EXPECT_EQ(reply, "OK") << k;
        return 1;
    }

    int mlink_received(const std::string& log, int k) const
    {
        // The number as the modem gave it: with or without its "+".
        int n = 0;
        for (const std::string& number : {sender_of(k), sender_of(k).substr(1)}) {
            const std::string line = "[RECV FROM] : " + number + " : ";
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                ++n;
        }
        return n;
    }

    // Until mlink has read every message handed over so far.
    bool wait_read_by_mlink(const std::map<int, int>& expected)
    {
        return wait_until(
            [&] {
                std::string log = root.syslog();
                for (const auto& [k, n] : expected)
                    if (mlink_received(log, k) < n) return false;
                return true;
            },
            limit);
    }

    // Records per sender that reached the inbox logger (each record is a header and a text datagram).
    std::map<std::string, int> logged_records()
    {
        std::map<std::string, int> by_sender;
        for (const std::string& d : records_seen())
            if (d.starts_with("SMSG")) {
                size_t from = d.find("^|^");
                size_t end = from == std::string::npos ? from : d.find("^|^", from + 3);
                if (end == std::string::npos) continue;
                std::string number = d.substr(from + 3, end - from - 3);
                if (number.starts_with("+")) number.erase(0, 1);
                ++by_sender[number];
            }
        return by_sender;
    }
    // The first messages of a phase meet the start of mlink; the rest wait until its initialisation
    // is over, as a burst into a modem that still stores every message would fill the SIM.
    static constexpr int meeting_the_start = 5;
    bool wait_mlink_initialised(int starts)
    {
        return wait_until([&] { return occurrences(sim.log_text(), "RECV AT+CNMI=2,2,0,0,0") >= starts; }, limit);
    }

    // A logger reads all the time: one that did not would hold msghub up in its sends.
    void SetUp() override
    {
        msghub_fixture::SetUp();
        reader_ = std::thread([this] {
            while (!stop_reading_) {
                std::vector<std::string> seen = inbox_logger.datagrams();
                {
                    std::lock_guard<std::mutex> lock(records_mutex_);
                    records_seen_ = std::move(seen);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void TearDown() override
    {
        stop_reading_ = true;
        if (reader_.joinable()) reader_.join();
        msghub_fixture::TearDown();
    }
    std::vector<std::string> records_seen()
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        return records_seen_;
    }

    std::mutex records_mutex_;
    std::vector<std::string> records_seen_; // every datagram the logger got since the start
    std::atomic<bool> stop_reading_ = false;
    std::thread reader_;
};

TEST_P(SoakReception, EachMessageReachesTheInboxLoggerOnce)
{
    const int total = messages_per_mode();
    std::map<int, int> expected; // message -> records
    int k = 0;
    int mlink_starts = 1;
    for (int phase = 0; phase < 3; ++phase) {
        // A third with msghub running, then (twice) a share while it is down: mlink keeps those.
        const int phase_start = k;
        for (int end = (phase + 1) * total / 3; k < end; ++k) {
            if (k == phase_start + meeting_the_start) {
                ASSERT_TRUE(wait_mlink_initialised(mlink_starts));
            }
            if (phase > 0 && k == end - total / 6) {
                ASSERT_TRUE(wait_read_by_mlink(expected));
                ASSERT_TRUE(hub.stop().has_value());
            }
            expected[k] = deliver(k);
        }
        ASSERT_TRUE(wait_read_by_mlink(expected));
        if (!hub.running()) {
            // The new server kills the daemon the record names and starts another; the next messages
            // are for that one, as the old one may die with a message it read and had not yet reported.
            const uint16_t old_mlink = record().pid;
            ASSERT_TRUE(start_msghub());
            ASSERT_TRUE(wait_until(
                [&] {
                    uint16_t pid = record().pid;
                    return pid != 0 && pid != old_mlink && ready_byte() == '1';
                },
                limit));
            ++mlink_starts;
        }
    }
    size_t want = 0;
    for (const auto& [m, n] : expected)
        want += static_cast<size_t>(n);
    EXPECT_TRUE(wait_until(
        [&] {
            size_t have = 0;
            for (const auto& [from, n] : logged_records())
                have += static_cast<size_t>(n);
            return have >= want;
        },
        limit));
    // Late doubles would arrive now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::map<std::string, int> got = logged_records();
    int lost = 0, doubled = 0;
    for (const auto& [m, n] : expected) {
        const std::string digits = sender_of(m).substr(1);
        int seen = got.contains(digits) ? got[digits] : 0;
        EXPECT_EQ(seen, n) << "message " << m << " from " << sender_of(m);
        lost += std::max(0, n - seen);
        doubled += std::max(0, seen - n);
    }
    std::printf("reception (%s mode): %d messages, %zu records expected, %d server restarts, %d lost, %d doubled\n",
                GetParam() ? "PDU" : "text", total, want, mlink_starts - 1, lost, doubled);
}

INSTANTIATE_TEST_SUITE_P(Modes, SoakReception, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "pdu" : "text"; });

} // namespace
