// Load with faults: many send requests (numbers, names, groups, API jobs of every priority) through the
// front-end socket while the simulated modem answers busy, congested, with errors, without a prompt or
// not at all and loses its SIM now and then; in the second run mlink is killed at random moments and
// msghub is stopped and started with jobs pending. Every recipient reaches the modem exactly once or is
// logged as failed (and its API record says so); the pending-job store ends empty. The one repeat
// allowed is the recipient a crash cut into: the job resumes at its first unfinished recipient, so the
// repeat follows the job's last acceptance before the crash, at most one per crash. Any other repeat
// (a job handed out twice, or resumed from an earlier recipient) fails the test.
// A planned stop is preceded by the save the device makes (SIGUSR1), as the demo does at Ctrl-C; the
// stop itself saves too.
// SMSGW_SOAK=long (make soak) runs the full counts, the default the short ones.
#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace {

bool long_form()
{
    const char* v = std::getenv("SMSGW_SOAK");
    return v && std::string(v) == "long";
}

struct soak_plan {
    int requests;
    int faults;      // fault commands to the simulated modem
    int mlink_kills; // SIGKILL of the running mlink
    int hub_restarts;
};

constexpr int contacts = 30;
constexpr int groups = 5;

std::string contact_number(int i)
{
    return "+15000000" + std::to_string(100 + i);
}
std::string contact_name(int i)
{
    return "soakname" + std::to_string(i);
}
int group_of(int i)
{
    return i % groups;
}
std::string group_name(int g)
{
    return "soakgroup" + std::to_string(g);
}

std::string request_text(const std::string& text, const std::vector<std::string>& numbers,
                         const std::vector<std::string>& names, const std::vector<std::string>& group_names)
{
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& s : items)
            out += (out.empty() ? "" : "^|^") + s;
        return out;
    };
    std::string n = join(numbers), m = join(names), g = join(group_names);
    return "web)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" + std::to_string(n.size()) + ":" +
           n + ")|(NAME:" + std::to_string(m.size()) + ":" + m + ")|(GROUP:" + std::to_string(g.size()) + ":" + g;
}

struct soak_request {
    std::string text;
    std::set<std::string> recipients;
    uint32_t api_id = 0; // 0: not an API job
};

struct soak_figures {
    int requests = 0, recipients = 0, faults = 0, mlink_kills = 0, hub_restarts = 0, sent = 0, failed = 0;
    int in_flight_repeats = 0; // the recipient a crash cut into, sent again when its job resumed
    int other_repeats = 0;     // anything else the modem accepted twice: never allowed
    int lost = 0;
    int crashes() const { return mlink_kills + hub_restarts; }
};

// The modem's outbox around one crash: its size before the crash and once the daemons were back.
struct crash_mark {
    size_t before = 0, after = 0;
};

class SoakLoad : public msghub_fixture {
  protected:
    static constexpr uint32_t first_api_id = 1;
    static constexpr uint32_t api_records = 600;

    void prepare_root() override
    {
        // Level 3 keeps the mirror small over hundreds of jobs; the transaction lines stay in it.
        root.write_file("/var/config/general_conf", "log_level=3\n");
        std::string group_file, book;
        for (int g = 0; g < groups; ++g)
            group_file += group_name(g) + "\n";
        for (int i = 0; i < contacts; ++i)
            book += contact_name(i) + "^|^" + contact_number(i) + "^|^^|^" + std::to_string(group_of(i) + 1) + ",^|^\n";
        root.write_file("/var/AddressBook/groups", group_file);
        root.write_file("/var/AddressBook/Address_Book", book);
        std::string records(4 + 72 * api_records, '\0');
        for (uint32_t k = 0; k < api_records; ++k) {
            uint32_t id = first_api_id + k;
            std::memcpy(&records[4 + 72 * k], &id, 4);
        }
        root.write_file("/var/config/api_stat.st", records);
    }

    int status_of(uint32_t id) const
    {
        std::string bytes = root.read_file("/var/config/api_stat.st");
        uint16_t bits = 0;
        size_t at = 4 + 72 * (id - first_api_id) + 4;
        if (bytes.size() >= at + 2) std::memcpy(&bits, bytes.data() + at, 2);
        uint32_t stored_id = 0;
        if (bytes.size() >= at) std::memcpy(&stored_id, bytes.data() + at - 4, 4);
        return stored_id == id ? bits >> 6 : -1;
    }

    // The jobs waiting in the store, from msghub's own counter file: reading the database while msghub
    // works would lock it out of deleting the rows it takes (-1 while the file is being rewritten).
    int pending_count() const
    {
        std::string stats = root.read_file("/var/run/job_stats_file");
        if (stats.empty() || stats.find('\n') == std::string::npos) return -1;
        return std::atoi(stats.c_str());
    }

    // Rows left in the store; only once msghub is idle, for the reason above.
    int pending_rows() const
    {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(root.path("/var/Jobs/PendingJobs.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_exec(
                db, "select count(*) from job_table",
                [](void* out, int, char** values, char**) {
                    *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : -1;
                    return 0;
                },
                &rows, nullptr);
        }
        sqlite3_close(db);
        return rows;
    }

    // Requests by text: how often the modem accepted each (text, number).
    std::map<std::pair<std::string, std::string>, int> accepted() const
    {
        std::map<std::pair<std::string, std::string>, int> seen;
        for (const std::string& line : sim.outbox_lines())
            ++seen[{json_string_field(line, "text").value_or(""), json_string_field(line, "to").value_or("")}];
        return seen;
    }

    static bool failed_in(const std::string& log, const std::string& number, const std::string& text)
    {
        return log.find("[FAILED TO] : " + number + " : [MSG] : " + text) != std::string::npos;
    }

    // The loggers read what msghub sends them, as the real ones do: msghub keeps only a small backlog
    // for a logger that does not read.
    void drain_peers()
    {
        sql_logger.datagrams();
        inbox_logger.datagrams();
    }

    soak_request make_request(std::mt19937& rng, int k);
    bool send_request(const soak_request& r, int priority, int k);
    void inject_fault(std::mt19937& rng, soak_figures& f);
    void kill_mlink(soak_figures& f);
    void restart_hub(soak_figures& f);
    // A repeated acceptance (text, number) at outbox line `at`: one a crash cut into?
    bool in_flight_repeat(const std::vector<std::pair<std::string, std::string>>& outbox, size_t at,
                          std::vector<bool>& crash_used) const;
    // Until nothing is in flight: every recipient sent or failed, every API record final, the store empty.
    bool wait_settled(const std::vector<soak_request>& all, double seconds);
    soak_figures account(const std::vector<soak_request>& all);
    void count_repeats(soak_figures& f);
    void run(const soak_plan& plan, soak_figures& f);

    std::vector<crash_mark> crashes_;
};

soak_request SoakLoad::make_request(std::mt19937& rng, int k)
{
    soak_request r;
    r.text = "soak#" + std::to_string(k) + "#";
    std::vector<std::string> numbers, names, group_names;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int n = pick(3); n > 0; --n)
        numbers.push_back("+16000000" + std::to_string(100 + pick(100)));
    if (pick(2) == 0) numbers.push_back(contact_number(pick(contacts))); // may meet a name or group below
    std::vector<std::string> name_pairs;                                 // "0" and a contact's name
    if (pick(3) == 0) {
        names.push_back(contact_name(pick(contacts)));
        name_pairs = {"0", names.back()};
    }
    if (pick(5) == 0) group_names.push_back(group_name(pick(groups)));
    if (numbers.empty() && names.empty() && group_names.empty()) numbers.push_back("+16000000999");
    r.recipients.insert(numbers.begin(), numbers.end());
    for (int i = 0; i < contacts; ++i) {
        bool named = std::find(names.begin(), names.end(), contact_name(i)) != names.end();
        bool grouped = std::find(group_names.begin(), group_names.end(), group_name(group_of(i))) != group_names.end();
        if (named || grouped) r.recipients.insert(contact_number(i));
    }
    std::string file = request_text(r.text, numbers, name_pairs, group_names);
    if (pick(3) == 0) r.api_id = first_api_id + static_cast<uint32_t>(k);
    root.write_file("/tmp/soak" + std::to_string(k) + "-pending", file);
    return r;
}

bool SoakLoad::send_request(const soak_request& r, int priority, int k)
{
    std::string staged = "/tmp/soak" + std::to_string(k) + "-pending";
    std::string name = "/tmp/soak" + std::to_string(k) + (r.api_id ? "-" + std::to_string(r.api_id) : "") + "-0-" +
                       std::to_string(priority);
    std::rename(root.path(staged).c_str(), root.path(name).c_str());
    std::optional<std::string> reply = frontend.request((r.api_id ? "send-sms api " : "send-sms ") + name);
    EXPECT_TRUE(reply && (*reply == "" || *reply == "OK")) << name << ": " << reply.value_or("(no reply)");
    return reply && (*reply == "" || *reply == "OK");
}

void SoakLoad::inject_fault(std::mt19937& rng, soak_figures& f)
{
    static const char* kinds[] = {"busy", "congestion", "error", "noprompt", "silent", "sim"};
    std::string kind = kinds[rng() % 6];
    if (kind == "sim") {
        // Away for a moment well inside the daemon's patience, then back.
        if (sim.command("sim absent").starts_with("OK")) ++f.faults;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 300));
        EXPECT_EQ(sim.command("sim ready"), "OK");
        return;
    }
    // Counts above the daemon's attempts (4 failing, 10 congested) make a recipient fail now and then.
    unsigned most = kind == "congestion" ? 11 : kind == "silent" ? 2 : 5;
    std::string line = "fault " + kind + " " + std::to_string(1 + rng() % most);
    if (sim.command(line).starts_with("OK")) ++f.faults;
}

void SoakLoad::kill_mlink(soak_figures& f)
{
    std::vector<pid_t> running = mlink_children();
    if (running.size() != 1) return;
    crash_mark mark{sim.outbox_lines().size()};
    kill(running[0], SIGKILL);
    ++f.mlink_kills;
    // msghub starts the next one; the test goes on once it is up and the modem ready again.
    ASSERT_TRUE(wait_until(
        [&] {
            std::vector<pid_t> now = mlink_children();
            return now.size() == 1 && now[0] != running[0] && record().pid == static_cast<uint16_t>(now[0]);
        },
        limit));
    ASSERT_TRUE(wait_modem_ready());
    mark.after = sim.outbox_lines().size();
    crashes_.push_back(mark);
}

void SoakLoad::restart_hub(soak_figures& f)
{
    // The save first; then msghub's SIGTERM handler closes its store and segments and ends with
    // status 1, with the job out and others waiting in the store.
    hub.signal(SIGUSR1);
    ASSERT_TRUE(wait_until([&] { return root.exists("/var/AddressBook/Address_Book"); }, limit));
    crash_mark mark{sim.outbox_lines().size()};
    ASSERT_TRUE(hub.stop().has_value());
    ++f.hub_restarts;
    ASSERT_TRUE(start_msghub());
    ASSERT_TRUE(wait_until([&] { return mlink_children().size() == 1; }, limit));
    ASSERT_TRUE(wait_modem_ready());
    mark.after = sim.outbox_lines().size();
    crashes_.push_back(mark);
}

bool SoakLoad::wait_settled(const std::vector<soak_request>& all, double seconds)
{
    auto done = [&] {
        drain_peers();
        if (pending_count() != 0) return false;
        std::map<std::pair<std::string, std::string>, int> seen = accepted();
        std::string log = root.syslog();
        for (const soak_request& r : all) {
            if (r.api_id) {
                int s = status_of(r.api_id);
                if (s != 0 && s != 1 && s != 4) return false;
            }
            for (const std::string& to : r.recipients)
                if (!seen.contains({r.text, to}) && !failed_in(log, to, r.text)) return false;
        }
        return true;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return done();
}

soak_figures SoakLoad::account(const std::vector<soak_request>& all)
{
    soak_figures f;
    std::map<std::pair<std::string, std::string>, int> seen = accepted();
    std::string log = root.syslog();
    for (const soak_request& r : all) {
        ++f.requests;
        bool any_failed = false;
        for (const std::string& to : r.recipients) {
            ++f.recipients;
            int n = seen.contains({r.text, to}) ? seen[{r.text, to}] : 0;
            if (n > 0) {
                ++f.sent;
            } else if (failed_in(log, to, r.text)) {
                ++f.failed;
                any_failed = true;
            } else {
                ++f.lost;
                ADD_FAILURE() << "lost: " << r.text << " to " << to;
            }
        }
        if (r.api_id) {
            int s = status_of(r.api_id);
            if (any_failed) {
                EXPECT_TRUE(s == 1 || s == 4) << r.text << " status " << s;
            } else {
                EXPECT_EQ(s, 0) << r.text;
            }
        }
    }
    // Nothing reached the modem that no request asked for.
    for (const auto& [key, n] : seen) {
        if (!key.first.starts_with("soak#")) continue;
        int k = std::atoi(key.first.c_str() + 5);
        EXPECT_TRUE(k >= 0 && k < static_cast<int>(all.size()) && all[k].recipients.contains(key.second))
            << key.first << " to " << key.second;
    }
    count_repeats(f);
    return f;
}

// A job resumed after a crash starts at its first unfinished recipient: the repeat is the number the
// job's previous acceptance went to, that acceptance came before the crash ended and the repeat after
// it began, and each crash has one recipient in flight at most.
bool SoakLoad::in_flight_repeat(const std::vector<std::pair<std::string, std::string>>& outbox, size_t at,
                                std::vector<bool>& crash_used) const
{
    size_t previous = at;
    while (previous-- > 0)
        if (outbox[previous].first == outbox[at].first) break;
    if (previous >= at || outbox[previous].second != outbox[at].second) return false;
    for (size_t c = 0; c < crashes_.size(); ++c) {
        if (crash_used[c] || previous >= crashes_[c].after || at < crashes_[c].before) continue;
        crash_used[c] = true;
        return true;
    }
    return false;
}

void SoakLoad::count_repeats(soak_figures& f)
{
    std::vector<std::pair<std::string, std::string>> outbox;
    for (const std::string& line : sim.outbox_lines())
        outbox.emplace_back(json_string_field(line, "text").value_or(""), json_string_field(line, "to").value_or(""));
    std::set<std::pair<std::string, std::string>> once;
    std::vector<bool> crash_used(crashes_.size(), false);
    for (size_t at = 0; at < outbox.size(); ++at) {
        if (!outbox[at].first.starts_with("soak#") || once.insert(outbox[at]).second) continue;
        bool in_flight = in_flight_repeat(outbox, at, crash_used);
        ++(in_flight ? f.in_flight_repeats : f.other_repeats);
        std::printf("soak: %s to %s accepted again (outbox line %zu): %s\n", outbox[at].first.c_str(),
                    outbox[at].second.c_str(), at, in_flight ? "in flight at a crash" : "NOT ALLOWED");
    }
}

void SoakLoad::run(const soak_plan& plan, soak_figures& f)
{
    std::mt19937 rng(18);
    std::vector<soak_request> all;
    const double per_event = 1.0 / plan.requests;
    int restarts_done = 0, kills_done = 0;
    for (int k = 0; k < plan.requests; ++k) {
        // A few jobs waiting in the store, not all of them: faults and crashes then meet every kind of job.
        ASSERT_TRUE(wait_until(
            [&] {
                drain_peers();
                int pending = pending_count();
                return pending >= 0 && pending < 6;
            },
            limit));
        soak_request r = make_request(rng, k);
        int priority = 1 + static_cast<int>(rng() % 3);
        ASSERT_TRUE(send_request(r, priority, k)) << r.text;
        all.push_back(std::move(r));
        std::uniform_real_distribution<double> u(0, 1);
        if (f.faults < plan.faults && u(rng) < plan.faults * per_event * 1.5) inject_fault(rng, f);
        if (kills_done < plan.mlink_kills && k == (2 * kills_done + 1) * plan.requests / (2 * plan.mlink_kills)) {
            // At a random moment of whatever the daemon is doing.
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 400));
            ++kills_done;
            kill_mlink(f);
        }
        if (restarts_done < plan.hub_restarts &&
            k + 1 == (restarts_done + 1) * plan.requests / (plan.hub_restarts + 1)) {
            ++restarts_done;
            restart_hub(f);
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(wait_settled(all, long_form() ? 240 : 120)) << "requests still in flight";
    soak_figures counted = account(all);
    counted.faults = f.faults;
    counted.mlink_kills = f.mlink_kills;
    counted.hub_restarts = f.hub_restarts;
    f = counted;
    std::printf("soak: %d requests, %d recipients, %d faults injected, %d mlink kills, %d msghub restarts, %d sent, "
                "%d failed by the modem's answers, %d repeats of a recipient in flight at a crash, %d other "
                "repeats, %d lost\n",
                f.requests, f.recipients, f.faults, f.mlink_kills, f.hub_restarts, f.sent, f.failed,
                f.in_flight_repeats, f.other_repeats, f.lost);
    EXPECT_EQ(pending_rows(), 0);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.other_repeats, 0);
}

TEST_F(SoakLoad, EveryRecipientOnceUnderModemFaults)
{
    soak_plan plan = long_form() ? soak_plan{500, 60, 0, 0} : soak_plan{40, 8, 0, 0};
    soak_figures f;
    run(plan, f);
    EXPECT_EQ(f.in_flight_repeats, 0);
    EXPECT_GT(f.faults, 0);
}

TEST_F(SoakLoad, CrashesLoseNothingAndRepeatOnlyTheRecipientInFlight)
{
    soak_plan plan = long_form() ? soak_plan{300, 20, 6, 2} : soak_plan{30, 3, 2, 1};
    soak_figures f;
    run(plan, f);
    // A crash can cut in after the modem took a message and before the daemon noted it: that one
    // recipient goes again when the job resumes (run checks that no other repeat happened).
    EXPECT_LE(f.in_flight_repeats, f.crashes());
    EXPECT_EQ(f.mlink_kills, plan.mlink_kills);
    EXPECT_EQ(f.hub_restarts, plan.hub_restarts);
}

} // namespace
