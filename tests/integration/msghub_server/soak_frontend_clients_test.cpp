// Many front ends at once: 16 clients, each with its own socket, send their requests with the length
// datagrams and bodies of all of them deliberately interleaved (lengths in one order, bodies in another).
// Every client gets the reply to its own request, and no command runs cut to another's length or
// twice: the book at the end holds exactly the contacts the clients added and did not delete.
// SMSGW_SOAK=long (make soak) runs four times the requests.
#include "common/instance.h"
#include "support/child_process.h"
#include "support/msghub_peers.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <sys/shm.h>

namespace {

constexpr int clients = 16;

int requests_per_client()
{
    const char* v = std::getenv("SMSGW_SOAK");
    return v && std::string(v) == "long" ? 4000 : 1000;
}

// What one client asks, and what it alone must be answered. Each client works on contacts of its own,
// so its replies follow from its own requests whatever the others do.
class client_script {
  public:
    explicit client_script(int c) : c_(c), rng_(static_cast<unsigned>(1000 + c)) {}

    std::pair<std::string, std::string> next(int k)
    {
        std::uniform_int_distribution<int> op(0, 8);
        int o = op(rng_);
        if (live_.empty() && (o == 4 || o == 5)) o = 0;
        switch (o) {
        case 0:
        case 1:
        case 2: {
            // Names of a length of the client's own, so a body cut to another's length shows.
            std::string name = "c" + std::to_string(c_) + "-" + std::to_string(k) + std::string(c_, 'x');
            std::string number = "+1" + std::to_string(100 + c_) + std::to_string(100000 + k);
            live_.insert({name, number});
            return {"add-sms phone_book " + name + "^|^" + number + "^|^d" + std::to_string(c_) + "^|^", "SUCCESS"};
        }
        case 3:
            return {"del-sms phone_book c" + std::to_string(c_) + "-never^|^+1^|^", "ERROR:Element Not Found"};
        case 4: {
            auto it = pick();
            return {"add-sms phone_book " + it->first + "^|^" + it->second + "^|^d^|^",
                    "ERROR:Duplicates exits already"};
        }
        case 5: {
            auto it = pick();
            std::string body = "del-sms phone_book " + it->first + "^|^" + it->second + "^|^";
            live_.erase(it);
            return {body, "SUCCESS"};
        }
        case 6:
            return {"get-sms total-entries groups^|^", "2"};
        case 7:
            return {"foo" + std::to_string(c_) + " bar", "ERROR"};
        default:
            return {"nospace" + std::to_string(c_), "Invalid String to Parse"};
        }
    }

    const std::set<std::pair<std::string, std::string>>& live() const { return live_; }
    int id() const { return c_; }

  private:
    std::set<std::pair<std::string, std::string>>::iterator pick()
    {
        auto it = live_.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, live_.size() - 1)(rng_));
        return it;
    }

    int c_;
    std::mt19937 rng_;
    std::set<std::pair<std::string, std::string>> live_;
};

class SoakFrontendClients : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root.write_file("/var/config/general_conf", "log_level=2\n");
        root.write_file("/var/AddressBook/groups", "friends\nteam\n");
        ASSERT_TRUE(hub.start(built_program("msghub"), {}, root.dir() + "/msghub.out"));
        ASSERT_TRUE(wait_until([&] { return probe.request("get-sms total-entries groups^|^", 1) == "2"; }, 60));
    }
    void TearDown() override
    {
        hub.stop();
        for (int key : {12, 99}) {
            int id = shmget(instance_ipc_key(key), 0, 0);
            if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        }
    }

    // The server needs no modem for front-end commands; at the device's pace a length waits 2 s of
    // real time for its body, which no loaded machine's scheduling delay comes near.
    temp_root root{1.0};
    child_process hub;
    frontend_client probe;
};

TEST_F(SoakFrontendClients, EveryClientGetsItsOwnReplyAndNoCommandRunsCutOrTwice)
{
    std::vector<std::unique_ptr<frontend_client>> sockets;
    std::vector<client_script> scripts;
    for (int c = 0; c < clients; ++c) {
        sockets.push_back(std::make_unique<frontend_client>());
        scripts.emplace_back(c);
    }
    std::mt19937 rng(28);
    std::vector<int> order(clients);
    for (int c = 0; c < clients; ++c)
        order[static_cast<size_t>(c)] = c;
    int wrong = 0;
    const int rounds = requests_per_client();
    for (int k = 0; k < rounds && wrong < 10; ++k) {
        std::vector<std::pair<std::string, std::string>> round;
        for (client_script& s : scripts)
            round.push_back(s.next(k));
        // Every length goes before any body, and the bodies follow in another order.
        std::shuffle(order.begin(), order.end(), rng);
        for (int c : order)
            ASSERT_TRUE(
                sockets[static_cast<size_t>(c)]->send_raw(std::to_string(round[static_cast<size_t>(c)].first.size())));
        std::shuffle(order.begin(), order.end(), rng);
        for (int c : order)
            ASSERT_TRUE(sockets[static_cast<size_t>(c)]->send_raw(round[static_cast<size_t>(c)].first));
        for (int c = 0; c < clients; ++c) {
            std::optional<std::string> reply = sockets[static_cast<size_t>(c)]->receive(30);
            const auto& [body, expected] = round[static_cast<size_t>(c)];
            if (reply != expected) ++wrong;
            EXPECT_EQ(reply.value_or("(no reply)"), expected) << "client " << c << ", request " << k << ": " << body;
        }
    }
    ASSERT_EQ(wrong, 0);
    for (auto& s : sockets)
        EXPECT_FALSE(s->receive(0.05)) << "a reply too many";

    // The book holds what was added and not deleted, whole: nothing cut, nothing twice.
    ASSERT_EQ(probe.request("save-address-book ^|^"), "SUCCESS");
    std::multiset<std::string> saved, expected;
    std::istringstream lines(root.read_file("/var/AddressBook/Address_Book"));
    for (std::string line; std::getline(lines, line);)
        saved.insert(line.substr(0, line.find("^|^", line.find("^|^") + 3)));
    for (const client_script& s : scripts)
        for (const auto& [name, number] : s.live())
            expected.insert(name + "^|^" + number);
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);
    EXPECT_TRUE(hub.running());
}

} // namespace
