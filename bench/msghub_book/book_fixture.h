// Owns the data of the address book's benchmarks: a private instance root, 20000 contacts of mixed
// case with shared prefixes, a book holding them in 50 full groups, and the same data in SQLite.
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
        for (const char* sub : {"/var/config", "/var/run", "/var/AddressBook"})
            std::filesystem::create_directories(dir + sub);
        std::ofstream(dir + "/var/config/general_conf") << "log_level=1\n";
        setenv("SMSGW_ROOT", dir.c_str(), 1);
        instance_reload();
    }
    ~bench_root() { std::filesystem::remove_all(dir); }
};

// Names like "Kessler 00017" and "kESSLER 00018": a few surnames in mixed case, so that keys share
// long prefixes and byte order differs from the book's order.
inline std::vector<bench_contact> bench_contacts(int count = ab_max_contacts)
{
    static const char* const surnames[] = {"Anna", "anne", "Bob", "carl", "Carla", "Zed", "_x", "Mueller"};
    std::vector<bench_contact> out;
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string name = surnames[(seed >> 16) % 8];
        if (seed & 0x100) name[0] = static_cast<char>(name[0] ^ 0x20);
        std::string tail = " " + std::to_string(10000 + (seed >> 8) % 90000) + std::to_string(i % 7);
        out.push_back(
            {name + tail, "+4917" + std::to_string(1000000 + (seed >> 4) % 9000000), "desk " + std::to_string(i)});
    }
    return out;
}

inline void fill_bench_book(address_book& ab, const std::vector<bench_contact>& contacts, int groups)
{
    for (const auto& c : contacts)
        ab_insert(ab, c.name, c.number, c.description);
    for (int g = 0; g < groups; ++g)
        group_add_all_contacts(ab, group_add(ab, "group " + std::to_string(g)));
}

// The same data as tables: contacts with an index in the book's order, and one membership row per
// member of each group.
inline sqlite3* bench_sqlite(const std::string& path, const std::vector<bench_contact>& contacts, int groups)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT, number TEXT, description TEXT);"
                 "CREATE UNIQUE INDEX by_name ON contacts(name COLLATE NOCASE, number);"
                 "CREATE TABLE members(grp INTEGER, contact INTEGER, PRIMARY KEY(grp, contact)) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* add = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO contacts(name, number, description) VALUES(?,?,?)", -1, &add,
                       nullptr);
    for (const auto& c : contacts) {
        sqlite3_bind_text(add, 1, c.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add, 2, c.number.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add, 3, c.description.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(add);
        sqlite3_reset(add);
    }
    sqlite3_finalize(add);
    for (int g = 0; g < groups; ++g) {
        std::string sql = "INSERT INTO members SELECT " + std::to_string(g) + ", id FROM contacts";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}
