// Owns the data of the address book's benchmarks: a private instance root, 20000 contacts with
// realistic names that share prefixes, 50 groups of 400 members, and the same data in SQLite.
// May call: msghub/book, common/instance, SQLite.
#pragma once

#include "common/instance.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Generates contacts and group memberships from fixed seeds and loads them into an address_book
// and an SQLite database, so that both sides of a benchmark hold the same data on every run. The
// position in the contact vector ties the two together: contact i is held[i] in the book and rowid
// i + 1 in SQLite. Both loaders take their memberships from bench_group_members, which returns
// such positions. The instance root is separate from this and must be constructed before code that
// reads its configuration or saves under it.
inline constexpr int bench_groups = 50;
inline constexpr int bench_members = 400;

// On the book's side the name is the key and the number tells contacts with the same name apart,
// like the columns key and other in SQLite.
struct bench_contact {
    std::string name, number, description;
};

// A root of its own with the diagnostics turned down to start and exit lines, removed at exit.
struct bench_root {
    std::string dir;
    bench_root()
    {
        char templ[] = "/tmp/smsgw-book-bench-XXXXXX";
        dir = mkdtemp(templ);
        // These must exist before the configuration is written, because an ofstream creates a file
        // but not its directories.
        for (const char* sub : {"/var/config", "/var/run", "/var/tmp", "/var/AddressBook"})
            std::filesystem::create_directories(dir + sub);
        std::ofstream(dir + "/var/config/general_conf") << "log_level=1\n";
        // The variable is set for the whole process, replacing an inherited value, and before
        // instance_reload.
        setenv("SMSGW_ROOT", dir.c_str(), 1);
        instance_reload();
    }
    ~bench_root() { std::filesystem::remove_all(dir); }
};

// Linear congruential step with 32-bit wraparound. The low bits of such a generator repeat after
// short periods, so the lowest eight are dropped before callers take a remainder. From seed 12345
// the seed becomes 3554416254 and the result is 13884438, which modulo the 59 first names picks
// index 27, "Franziska".
inline unsigned bench_random(unsigned& seed)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// "Anna Schmidt", "annabel Schneider", "Anne K. Schmitt": first names and surnames that share long
// prefixes, now and then an initial or another case; some names recur with another number.
inline std::vector<bench_contact> bench_contacts(int count = ab_max_contacts)
{
    static const char* const first[] = {
        "Anna",       "Annabel",  "Anne",     "Annette", "Anton",  "Andreas",  "Andrea",    "Ben",       "Benjamin",
        "Bernd",      "Bernhard", "Carl",     "Carla",   "Carlos", "Caroline", "Christian", "Christina", "Christoph",
        "Daniel",     "Daniela",  "David",    "Elena",   "Elias",  "Emil",     "Emma",      "Felix",     "Frank",
        "Franziska",  "Hans",     "Hannah",   "Jan",     "Jana",   "Jannik",   "Johann",    "Johanna",   "Jonas",
        "Julia",      "Julian",   "Karl",     "Karla",   "Laura",  "Lars",     "Lea",       "Leon",      "Lena",
        "Lukas",      "Maria",    "Marie",    "Mario",   "Mark",   "Markus",   "Martin",    "Martina",   "Max",
        "Maximilian", "Michael",  "Michaela", "Paul",    "Paula"};
    static const char* const last[] = {
        "Schmidt",  "Schmitt",   "Schmid",     "Schneider", "Schneidmann", "Mueller",    "Muellner", "Meyer",
        "Meier",    "Maier",     "Fischer",    "Fischbach", "Weber",       "Weber-Lang", "Wagner",   "Wagenknecht",
        "Becker",   "Beckmann",  "Schulz",     "Schulze",   "Hoffmann",    "Hofmann",    "Koch",     "Koehler",
        "Richter",  "Richters",  "Klein",      "Kleinert",  "Wolf",        "Wolff",      "Neumann",  "Neumeier",
        "Schwarz",  "Schwarzer", "Zimmermann", "Zimmer",    "Braun",       "Brandt",     "Krueger",  "Krug",
        "Hartmann", "Hartung",   "Lange",      "Langer",    "Werner",      "Wernicke",   "Lehmann",  "Lehner",
        "Krause",   "Kraus"};
    const int firsts = sizeof first / sizeof *first, lasts = sizeof last / sizeof *last;
    std::vector<bench_contact> out;
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        // All draws share one seed, so adding, removing or reordering one changes every later
        // contact.
        std::string name = std::string(first[bench_random(seed) % firsts]) + " ";
        if (bench_random(seed) % 3 == 0)
            name += std::string(1, static_cast<char>('A' + bench_random(seed) % 26)) + ". ";
        name += last[bench_random(seed) % lasts];
        // Flipping bit 0x20 switches the case of an ASCII letter: 'A' (0x41) becomes 'a' (0x61).
        if (bench_random(seed) % 8 == 0) name[0] = static_cast<char>(name[0] ^ 0x20);
        // The tail 1000000 + i differs for each contact, so a recurring name still gives a
        // distinct pair of name and number.
        std::string number = "+49" + std::to_string(150 + bench_random(seed) % 30) + std::to_string(1000000 + i);
        std::string description = bench_random(seed) % 4 ? "" : "office " + std::to_string(i % 97);
        out.push_back({name, number, description});
    }
    return out;
}

// The members of group g: 400 contacts spread over the whole book.
inline std::vector<int> bench_group_members(int g, int contacts)
{
    std::vector<int> out;
    // A seed per group lets both loaders rebuild the same list independently. Draws may repeat a
    // contact, and contacts must not be 0, since it is the divisor.
    unsigned seed = 777u + static_cast<unsigned>(g);
    for (int i = 0; i < bench_members; ++i)
        out.push_back(static_cast<int>(bench_random(seed) % static_cast<unsigned>(contacts)));
    return out;
}

inline void fill_bench_book(address_book& ab, const std::vector<bench_contact>& contacts, int groups)
{
    std::vector<ab_contact*> held;
    held.reserve(contacts.size());
    // A contact that is not found stays as a null entry, which keeps the positions aligned with
    // the vector; the group loop skips it.
    for (const auto& c : contacts)
        held.push_back(ab_find_other(ab_insert(ab, c.name, c.number, c.description), c.number));
    for (int g = 0; g < groups; ++g) {
        ab_group* group = group_add(ab, "group " + std::to_string(g));
        for (int i : bench_group_members(g, static_cast<int>(held.size())))
            if (held[i]) group_insert_member(ab, group, held[i]);
    }
}

// The same data as tables: contacts (key, other, description) with an index in the book's order,
// and one membership row per member of each group. Prepared statements, one transaction.
inline sqlite3* bench_sqlite(const std::string& path, const std::vector<bench_contact>& contacts, int groups)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE contacts(key TEXT COLLATE NOCASE, other TEXT COLLATE BINARY, description TEXT);"
                 "CREATE UNIQUE INDEX by_key ON contacts(key, other);"
                 "CREATE TABLE members(grp INTEGER, contact INTEGER, PRIMARY KEY(grp, contact)) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *add = nullptr, *member = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO contacts(rowid, key, other, description) VALUES(?,?,?,?)", -1, &add,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO members VALUES(?,?)", -1, &member, nullptr);
    for (size_t i = 0; i < contacts.size(); ++i) {
        const auto& c = contacts[i];
        // The rowid is set explicitly so that memberships can refer to a contact by its position:
        // contact 0 is row 1.
        sqlite3_bind_int(add, 1, static_cast<int>(i + 1));
        // SQLITE_STATIC makes no copy; the strings belong to the caller's vector, which outlives
        // the statement.
        sqlite3_bind_text(add, 2, c.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add, 3, c.number.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add, 4, c.description.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(add);
        sqlite3_reset(add);
    }
    for (int g = 0; g < groups; ++g) {
        for (int i : bench_group_members(g, static_cast<int>(contacts.size()))) {
            sqlite3_bind_int(member, 1, g);
            sqlite3_bind_int(member, 2, i + 1);
            // A contact drawn twice for a group hits the primary key, and OR IGNORE keeps the
            // first row.
            sqlite3_step(member);
            sqlite3_reset(member);
        }
    }
    // Statements left open would make the caller's sqlite3_close fail with SQLITE_BUSY.
    sqlite3_finalize(add);
    sqlite3_finalize(member);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The caller owns the handle and closes it.
    return db;
}
