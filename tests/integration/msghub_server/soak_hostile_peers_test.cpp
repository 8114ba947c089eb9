// Hostile peers: every socket of both daemons (msghub's front-end port, its report socket and its LB
// agent port; mlink's command port) gets random datagrams, truncated frames and datagrams of the largest
// size, interleaved with valid requests; both daemons keep running and answer the valid ones right.
// SMSGW_SOAK=long (make soak) runs ten times the rounds.
#include "common/instance.h"
#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int rounds()
{
    const char* v = std::getenv("SMSGW_SOAK");
    return v && std::string(v) == "long" ? 300 : 30;
}

// One datagram to 127.0.0.1 at the instance's port.
void send_udp(int port, const std::string& bytes)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(instance_port(port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

class SoakHostilePeers : public msghub_fixture {
  protected:
    void prepare_root() override
    {
        root.write_file("/var/config/general_conf", "log_level=2\n");
        root.write_file("/var/AddressBook/groups", "friends\n");
        root.write_file("/var/AddressBook/Address_Book", "ann^|^+1001^|^^|^1,^|^\nbob^|^+1002^|^^|^^|^\n");
    }

    // Random bytes, a valid frame cut short, or the largest datagram; the kinds a broken or hostile
    // peer sends.
    std::string hostile(std::mt19937& rng)
    {
        switch (rng() % 5) {
        case 0:
            return std::string(65507, static_cast<char>(rng()));
        case 1:
            return std::string("get-sms total-entries phone_book^|^").substr(0, rng() % 20);
        case 2:
            return std::to_string(rng() % 100000);
        case 3:
            return "SMSG" + std::string(rng() % 64, '^');
        default: {
            std::string s(rng() % 600, '\0');
            for (char& c : s)
                c = static_cast<char>(rng());
            return s;
        }
        }
    }

    // Lets msghub take what was sent and throws away whatever replies the garbage drew.
    void drain_replies()
    {
        while (frontend.receive(0.3)) {
        }
    }
};

TEST_F(SoakHostilePeers, BothDaemonsKeepServing)
{
    std::vector<pid_t> daemon = mlink_children();
    ASSERT_EQ(daemon.size(), 1u);
    std::mt19937 rng(18);
    for (int round = 0; round < rounds(); ++round) {
        for (int k = 0; k < 4; ++k) {
            std::string bytes = hostile(rng);
            switch (rng() % 4) {
            case 0:
                frontend.send_raw(bytes);
                break;
            case 1:
                send_report(root, bytes.substr(0, 4096));
                break;
            case 2:
                lb_agent.send(bytes);
                break;
            default:
                send_udp(40403, bytes);
                break;
            }
        }
        drain_replies();
        ASSERT_EQ(frontend.request("get-sms total-entries phone_book^|^"), "2") << "round " << round;
        ASSERT_TRUE(hub.running()) << "round " << round;
    }
    // mlink is the same process and still sends.
    EXPECT_EQ(mlink_children(), daemon);
    root.write_file("/tmp/after-0-2", "web)|(0)|(5)|(after)|(NUMBER:5:+1009)|(NAME:0:)|(GROUP:0:");
    drain_replies();
    EXPECT_TRUE(frontend.request("send-sms /tmp/after-0-2").has_value());
    EXPECT_TRUE(wait_until(
        [&] {
            for (const std::string& line : sim.outbox_lines())
                if (json_string_field(line, "text") == "after") return true;
            return false;
        },
        limit));
}

} // namespace
