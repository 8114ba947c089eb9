// The address book across crashes: a book of 20000 contacts and 50 groups, a front end that adds and
// deletes contacts and renames groups (a rename moves the group in the list, so every later position
// shifts), and msghub killed with SIGKILL at random moments of the changes and of the saves they cause.
// After each restart the book is exactly the book after some run of the changes from the first on:
// never empty, never half, never the contacts of one save with the groups of another; and every change
// acknowledged more than a second (plus the time a save may take) before the kill is in it. At the end a
// SIGTERM stop keeps every acknowledged change. msghub runs without a modem daemon: only its book is
// looked at. SMSGW_SOAK=long (make soak) runs the full counts, the default the short ones.
#include "common/instance.h"
#include "support/child_process.h"
#include "support/msghub_peers.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <sys/shm.h>
#include <thread>

namespace {

bool long_form()
{
    const char* v = std::getenv("SMSGW_SOAK");
    return v && std::string(v) == "long";
}

constexpr int book_size = 20000;
constexpr int group_count = 50;
constexpr double time_scale = 0.25;
constexpr double limit = 60; // real seconds for anything msghub does
// A change is certain to be saved once a second of the scaled clock has passed, plus the save that may
// have been running then and the loop's own turn (real time, generous for a loaded machine).
constexpr double certain_after = 1.0 * time_scale + 1.5;

using steady = std::chrono::steady_clock;

std::string numbered(const char* stem, int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", stem, i);
    return text;
}

// The book as far as the test cares: each contact's one group (by the group's index 0..49, whatever its
// name is now), and which groups carry their renamed name ("z07" instead of "g07").
struct book_state {
    std::map<std::string, int> contacts;
    std::array<bool, group_count> renamed{};
    bool operator==(const book_state&) const = default;
};

std::string group_name(const book_state& s, int g)
{
    char text[8];
    std::snprintf(text, sizeof text, "%c%02d", s.renamed[g] ? 'z' : 'g', g);
    return text;
}

std::string number_of(const std::string& name)
{
    return (name.starts_with("contact") ? "+1555" : "+1999") + name.substr(name.size() - 5);
}

struct change {
    enum { add, remove, rename } kind;
    std::string contact;
    int group = 0;
    std::optional<steady::time_point> acknowledged;
};

void apply(book_state& s, const change& c)
{
    if (c.kind == change::add) s.contacts[c.contact] = c.group;
    if (c.kind == change::remove) s.contacts.erase(c.contact);
    if (c.kind == change::rename) s.renamed[c.group] = !s.renamed[c.group];
}

std::string request_of(const book_state& s, const change& c)
{
    switch (c.kind) {
    case change::add:
        return "add-sms phone_book " + c.contact + "^|^" + number_of(c.contact) + "^|^d^|^" + group_name(s, c.group) +
               "^|^";
    case change::remove:
        return "del-sms phone_book " + c.contact + "^|^" + number_of(c.contact) + "^|^";
    case change::rename: {
        book_state after = s;
        apply(after, c);
        return "edit-sms groups " + group_name(s, c.group) + "^|^" + group_name(after, c.group) + "^|^";
    }
    }
    return "";
}

// The saved files as the book they hold; none when a line or a position does not make sense.
std::optional<book_state> saved_book(const temp_root& root)
{
    book_state s;
    std::vector<int> index_at;
    std::istringstream groups(root.read_file("/var/AddressBook/groups"));
    for (std::string line; std::getline(groups, line);) {
        if (line.size() != 3 || (line[0] != 'g' && line[0] != 'z')) return std::nullopt;
        int g = std::atoi(line.c_str() + 1);
        s.renamed[g] = line[0] == 'z';
        index_at.push_back(g);
    }
    if (index_at.size() != group_count) return std::nullopt;
    std::istringstream contacts(root.read_file("/var/AddressBook/Address_Book"));
    for (std::string line; std::getline(contacts, line);) {
        // name^|^number^|^d^|^position,^|^
        size_t a = line.find("^|^"), b = line.find("^|^", a + 3), c = line.find("^|^", b + 3);
        if (c == std::string::npos) return std::nullopt;
        std::string name = line.substr(0, a);
        int position = std::atoi(line.c_str() + c + 3);
        if (line.substr(a + 3, b - a - 3) != number_of(name) || position < 1 || position > group_count)
            return std::nullopt;
        s.contacts[name] = index_at[position - 1];
    }
    return s;
}

class SoakBookCrash : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string book, groups;
        for (int i = 0; i < book_size; ++i) {
            std::string name = numbered("contact", i);
            book += name + "^|^" + number_of(name) + "^|^d^|^" + std::to_string(i % group_count + 1) + ",^|^\n";
            model.contacts[name] = i % group_count;
        }
        for (int g = 0; g < group_count; ++g)
            groups += group_name(model, g) + "\n";
        root.write_file("/var/AddressBook/Address_Book", book);
        root.write_file("/var/AddressBook/groups", groups);
        root.write_file("/var/AddressBook/sort_bootup", "0\n");
        for (const auto& [name, group] : model.contacts)
            names.push_back(name);
        current = model;
    }
    void TearDown() override
    {
        hub.stop();
        for (int key : {12, 99}) {
            int id = shmget(instance_ipc_key(key), 0, 0);
            if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        }
    }

    // Started and answering; a fresh front-end socket, so no reply of the killed server is read.
    std::optional<int> start()
    {
        if (!hub.start(built_program("msghub"), {}, root.dir() + "/msghub.out")) return std::nullopt;
        frontend = std::make_unique<frontend_client>();
        std::optional<std::string> total;
        wait_until([&] { return (total = frontend->request("get-sms total-entries phone_book^|^", 1)).has_value(); },
                   limit);
        return total ? std::optional<int>(std::atoi(total->c_str())) : std::nullopt;
    }

    change next_change()
    {
        change c;
        int roll = static_cast<int>(random() % 20);
        if (roll < 2) {
            c.kind = change::rename;
            c.group = static_cast<int>(random() % group_count);
        } else if ((roll < 11 || names.empty()) && current.contacts.size() < book_size) {
            c.kind = change::add;
            c.contact = numbered("new", added++);
            c.group = static_cast<int>(random() % group_count);
            names.push_back(c.contact);
        } else {
            c.kind = change::remove;
            size_t at = random() % names.size();
            c.contact = names[at];
            names[at] = names.back();
            names.pop_back();
        }
        return c;
    }

    // The book after the restart must be the model with the first k pending changes applied, k at least
    // the number of changes acknowledged long enough before the kill. The model becomes that book.
    void check_after_restart(steady::time_point killed, int loaded)
    {
        std::optional<book_state> saved = saved_book(root);
        ASSERT_TRUE(saved) << "the saved book is not whole";
        EXPECT_EQ(loaded, static_cast<int>(saved->contacts.size())) << "msghub holds another book than its files";
        size_t certain = 0;
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i].acknowledged &&
                killed - *pending[i].acknowledged > std::chrono::duration<double>(certain_after))
                certain = i + 1;
        book_state s = model;
        std::optional<size_t> matched;
        for (size_t k = 0; k <= pending.size() && !matched; ++k) {
            if (k >= certain && s == *saved) matched = k;
            if (k < pending.size()) apply(s, pending[k]);
        }
        ASSERT_TRUE(matched) << "the book after the kill is no run of the changes from the first that holds the "
                             << certain << " certain ones of " << pending.size() << " (" << saved->contacts.size()
                             << " contacts)";
        lost_at_kills += pending.size() - *matched;
        model = *saved;
        // What the kill took is not done: the contacts that may be deleted are those of the book now.
        names.clear();
        for (const auto& [name, group] : model.contacts)
            names.push_back(name);
        current = model;
        pending.clear();
    }

    void sent(const change& c)
    {
        apply(current, c);
        pending.push_back(c);
    }

    temp_root root{time_scale};
    child_process hub;
    std::unique_ptr<frontend_client> frontend;
    std::mt19937 random{20261221};
    book_state model;               // the book as last seen after a restart
    book_state current;             // the model with every change sent since
    std::vector<change> pending;    // the changes sent since
    std::vector<std::string> names; // contacts that may be deleted
    int added = 0;
    size_t lost_at_kills = 0;
};

TEST_F(SoakBookCrash, EveryAcknowledgedChangeSurvivesAKillAndTheBookIsNeverHalf)
{
    const int changes = long_form() ? 1000 : 200;
    const int kills = long_form() ? 40 : 5;
    std::optional<int> loaded = start();
    ASSERT_EQ(loaded, book_size);
    auto started = steady::now();
    std::uniform_real_distribution<double> pause(0, 3 * time_scale); // across the saves the changes cause
    int done = 0;
    for (int kill_no = 1; kill_no <= kills; ++kill_no) {
        const int until = changes * kill_no / (kills + 1);
        for (; done < until; ++done) {
            change c = next_change();
            std::string request = request_of(current, c);
            ASSERT_EQ(frontend->request(request, limit), "SUCCESS") << request;
            c.acknowledged = steady::now();
            sent(c);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(pause(random)));
        // Sometimes the kill falls on a change on its way.
        if (random() % 2) {
            change c = next_change();
            std::string request = request_of(current, c);
            ASSERT_TRUE(frontend->send_raw(std::to_string(request.size())));
            ASSERT_TRUE(frontend->send_raw(request));
            sent(c);
            ++done;
        }
        hub.signal(SIGKILL);
        auto killed = steady::now();
        ASSERT_TRUE(hub.wait_exit(limit).has_value());
        loaded = start();
        ASSERT_TRUE(loaded) << "msghub did not answer after the restart";
        ASSERT_NO_FATAL_FAILURE(check_after_restart(killed, *loaded));
    }
    for (; done < changes; ++done) {
        change c = next_change();
        ASSERT_EQ(frontend->request(request_of(current, c), limit), "SUCCESS");
        c.acknowledged = steady::now();
        sent(c);
    }
    // A stop with SIGTERM saves what the last second did not yet.
    const book_state expected = current;
    ASSERT_TRUE(hub.stop().has_value());
    loaded = start();
    ASSERT_EQ(saved_book(root), expected);
    EXPECT_EQ(loaded, static_cast<int>(expected.contacts.size()));
    std::string log = root.syslog();
    int finished = 0;
    for (size_t at = log.find("Finishing the address book save"); at != std::string::npos;
         at = log.find("Finishing the address book save", at + 1))
        ++finished;
    std::printf("book crash soak: %d changes, %d kills (%d inside a save's moves, finished at the start), %zu "
                "changes of the last moments lost to them, %.1f s\n",
                changes, kills, finished, lost_at_kills,
                std::chrono::duration<double>(steady::now() - started).count());
}

} // namespace
