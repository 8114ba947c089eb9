// The address book next to SQLite doing the same work, in one run: 20000 contacts with realistic
// names, 50 groups of 400 members. SQLite keeps a table (key, other, description) with an index on
// the key and a membership table, in memory, with prepared statements and one transaction for bulk
// work. Each row times both sides and reports their times and the ratio book / SQLite.
#include "book_fixture.h"

#include "msghub/book/address_book_files.h"
#include "msghub/book/csv_import.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

bench_root root;
const std::vector<bench_contact> contacts = bench_contacts();

struct null_out {
    std::FILE* f = std::fopen("/dev/null", "w");
    ~null_out() { std::fclose(f); }
};

// The two sides' times of one row, summed over the benchmark's iterations.
struct pair_timer {
    double book = 0, sqlite = 0;
    int runs = 0;

    template <class Fn> static double seconds(Fn fn)
    {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    void report(benchmark::State& state) const
    {
        state.counters["book_us"] = book / runs * 1e6;
        state.counters["sqlite_us"] = sqlite / runs * 1e6;
        state.counters["book/sqlite"] = book / sqlite;
    }
};

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    return st;
}

const char* text_at(sqlite3_stmt* st, int column)
{
    return reinterpret_cast<const char*>(sqlite3_column_text(st, column));
}

// Rows (key, other, description) written in the record form of a page listing.
int write_records(sqlite3_stmt* st, std::FILE* out)
{
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        int length = sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_bytes(st, 2) + 12;
        std::fprintf(out, "%d^|^%s^|^%s^|^%s^|^", length, text_at(st, 0), text_at(st, 1), text_at(st, 2));
        ++rows;
    }
    sqlite3_reset(st);
    return rows;
}

// The book and the database both holding the contacts and the groups.
struct filled {
    address_book ab;
    sqlite3* db = bench_sqlite(":memory:", contacts, bench_groups);
    null_out out;
    filled()
    {
        fill_bench_book(ab, contacts, bench_groups);
        ab.ab_out = out.f;
    }
    ~filled() { sqlite3_close(db); }
};

// Filled before any row runs, as msghub fills its book at start-up: a book built from memory that
// earlier rows released would be scattered over the heap.
filled& shared_book()
{
    static filled f;
    return f;
}
const filled& shared_at_start = shared_book();

void BM_insert_all(benchmark::State& state)
{
    pair_timer t;
    for (auto _ : state) {
        auto ab = std::make_unique<address_book>();
        t.book += pair_timer::seconds([&] {
            for (const auto& c : contacts)
                ab_insert(*ab, c.name, c.number, c.description);
        });
        sqlite3* db = nullptr;
        t.sqlite += pair_timer::seconds([&] { db = bench_sqlite(":memory:", contacts, 0); });
        sqlite3_close(db);
        ++t.runs;
    }
    t.report(state);
}
BENCHMARK(BM_insert_all)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_page_at_19991(benchmark::State& state)
{
    filled& f = shared_book();
    sqlite3_stmt* page =
        prepare(f.db, "SELECT key, other, description FROM contacts ORDER BY key, other LIMIT 10 OFFSET 19990");
    pair_timer t;
    for (auto _ : state) {
        t.book += pair_timer::seconds([&] {
            f.ab.ab_list_position = 1;
            ab_list_page(f.ab, 19991);
        });
        t.sqlite += pair_timer::seconds([&] { write_records(page, f.out.f); });
        ++t.runs;
    }
    sqlite3_finalize(page);
    t.report(state);
}
BENCHMARK(BM_page_at_19991)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A prefix with some hundreds of matches: the first page and the total.
const char* const search = "anna";

void BM_prefix_first_page_and_total(benchmark::State& state)
{
    filled& f = shared_book();
    sqlite3_stmt* page =
        prepare(f.db, "SELECT key, other, description FROM contacts WHERE key LIKE ?1 ORDER BY key, other LIMIT 10");
    sqlite3_stmt* count = prepare(f.db, "SELECT count(*) FROM contacts WHERE key LIKE ?1");
    std::string pattern = std::string(search) + "%";
    sqlite3_bind_text(page, 1, pattern.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(count, 1, pattern.c_str(), -1, SQLITE_STATIC);
    pair_timer t;
    int book_total = 0, sqlite_total = 0;
    for (auto _ : state) {
        t.book += pair_timer::seconds([&] {
            f.ab.ab_list_position = 1;
            ab_list_prefix(f.ab, search, 1);
            book_total = f.ab.ab_list_position - 1;
        });
        t.sqlite += pair_timer::seconds([&] {
            write_records(page, f.out.f);
            sqlite3_step(count);
            sqlite_total = sqlite3_column_int(count, 0);
            sqlite3_reset(count);
        });
        ++t.runs;
    }
    sqlite3_finalize(page);
    sqlite3_finalize(count);
    if (book_total != sqlite_total) state.SkipWithError("the two totals differ");
    state.counters["matches"] = book_total;
    t.report(state);
}
BENCHMARK(BM_prefix_first_page_and_total)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Every 20th contact's name, every other one in upper case: 1000 lookups with all their contacts.
std::vector<std::string> lookup_keys()
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < contacts.size(); i += 20) {
        std::string k = contacts[i].name;
        if (i % 40 == 0)
            for (char& ch : k)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        keys.push_back(k);
    }
    return keys;
}

// Times the lookups of the keys with all their contacts on both sides; both must find the same.
void time_lookups(benchmark::State& state, address_book& ab, sqlite3* db, const std::vector<std::string>& keys)
{
    sqlite3_stmt* find = prepare(db, "SELECT other, description FROM contacts WHERE key = ?1");
    pair_timer t;
    size_t book_found = 0, sqlite_found = 0;
    for (auto _ : state) {
        book_found = sqlite_found = 0;
        t.book += pair_timer::seconds([&] {
            for (const auto& k : keys)
                if (ab_node* node = ab_find(ab, k))
                    for (const auto& c : node->contacts)
                        book_found += c->other.size() ? 1 : 0;
        });
        t.sqlite += pair_timer::seconds([&] {
            for (const auto& k : keys) {
                sqlite3_bind_text(find, 1, k.c_str(), static_cast<int>(k.size()), SQLITE_STATIC);
                while (sqlite3_step(find) == SQLITE_ROW)
                    sqlite_found += sqlite3_column_bytes(find, 0) ? 1 : 0;
                sqlite3_reset(find);
            }
        });
        ++t.runs;
    }
    sqlite3_finalize(find);
    if (book_found != sqlite_found) state.SkipWithError("the two lookups differ");
    state.counters["contacts_found"] = static_cast<double>(book_found);
    t.report(state);
}

void BM_lookup_1000_keys(benchmark::State& state)
{
    filled& f = shared_book();
    time_lookups(state, f.ab, f.db, lookup_keys());
}
BENCHMARK(BM_lookup_1000_keys)->Iterations(50)->Unit(benchmark::kMicrosecond);

// The same 1000 lookups (every n/1000th contact, every other one in upper case) in books of 1000,
// 5000 and 20000 contacts, each side's growth with the book's size next to the other's.
void BM_lookup_by_size(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<bench_contact> some = bench_contacts(n);
    address_book ab;
    fill_bench_book(ab, some, 0);
    sqlite3* db = bench_sqlite(":memory:", some, 0);
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        std::string k = some[static_cast<size_t>(i) * static_cast<size_t>(n) / 1000].name;
        if (i % 2 == 0)
            for (char& ch : k)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        keys.push_back(k);
    }
    time_lookups(state, ab, db, keys);
    sqlite3_close(db);
}
BENCHMARK(BM_lookup_by_size)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(50)->Unit(benchmark::kMicrosecond);

// 1000 contacts spread over the book, each taken out of its groups too.
void BM_delete_1000(benchmark::State& state)
{
    pair_timer t;
    for (auto _ : state) {
        filled f;
        sqlite3_exec(f.db, "CREATE INDEX members_by_contact ON members(contact)", nullptr, nullptr, nullptr);
        sqlite3_stmt* id = prepare(f.db, "SELECT rowid FROM contacts WHERE key = ?1 AND other = ?2");
        sqlite3_stmt* drop_members = prepare(f.db, "DELETE FROM members WHERE contact = ?1");
        sqlite3_stmt* drop_contact = prepare(f.db, "DELETE FROM contacts WHERE rowid = ?1");
        t.book += pair_timer::seconds([&] {
            for (size_t i = 0; i < contacts.size(); i += 20)
                ab_delete(f.ab, contacts[i].name, contacts[i].number);
        });
        t.sqlite += pair_timer::seconds([&] {
            sqlite3_exec(f.db, "BEGIN", nullptr, nullptr, nullptr);
            for (size_t i = 0; i < contacts.size(); i += 20) {
                sqlite3_bind_text(id, 1, contacts[i].name.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(id, 2, contacts[i].number.c_str(), -1, SQLITE_STATIC);
                if (sqlite3_step(id) == SQLITE_ROW) {
                    sqlite3_int64 rowid = sqlite3_column_int64(id, 0);
                    for (sqlite3_stmt* st : {drop_members, drop_contact}) {
                        sqlite3_bind_int64(st, 1, rowid);
                        sqlite3_step(st);
                        sqlite3_reset(st);
                    }
                }
                sqlite3_reset(id);
            }
            sqlite3_exec(f.db, "COMMIT", nullptr, nullptr, nullptr);
        });
        for (sqlite3_stmt* st : {id, drop_members, drop_contact})
            sqlite3_finalize(st);
        ++t.runs;
    }
    t.report(state);
}
BENCHMARK(BM_delete_1000)->Iterations(5)->Unit(benchmark::kMillisecond);

// The saved book: the book's own files against the database copied page by page to a file. Each
// side writes a new file beside its previous copy and renames it over that copy, so the release of
// the old file is timed on both sides. The book's save also flushes its files and its commit mark to
// the disk, so that a stop never leaves half a book; SQLite runs with synchronous=OFF.
void BM_save(benchmark::State& state)
{
    filled& f = shared_book();
    const std::string path = root.dir + "/saved.db", temp = path + "1";
    pair_timer t;
    for (auto _ : state) {
        t.book += pair_timer::seconds([&] { ab_save(f.ab); });
        t.sqlite += pair_timer::seconds([&] {
            sqlite3* file = nullptr;
            sqlite3_open(temp.c_str(), &file);
            sqlite3_exec(file, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
            sqlite3_backup* copy = sqlite3_backup_init(file, "main", f.db, "main");
            sqlite3_backup_step(copy, -1);
            sqlite3_backup_finish(copy);
            sqlite3_close(file);
            std::filesystem::rename(temp, path);
        });
        ++t.runs;
    }
    t.report(state);
}
BENCHMARK(BM_save)->Iterations(10)->Unit(benchmark::kMillisecond);

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The book read at start-up against SQLite reading the same rows from a file database into its
// in-memory tables (with their indexes).
void BM_load(benchmark::State& state)
{
    filled& f = shared_book();
    ab_save(f.ab);
    const std::string saved_contacts = read_all(root.dir + "/var/AddressBook/Address_Book");
    const std::string saved_groups = read_all(root.dir + "/var/AddressBook/groups");
    const std::string path = root.dir + "/load.db";
    std::filesystem::remove(path);
    sqlite3_close(bench_sqlite(path, contacts, bench_groups));
    const std::string attach = "ATTACH '" + path + "' AS saved";
    pair_timer t;
    int loaded = 0;
    for (auto _ : state) {
        std::ofstream(root.dir + "/var/AddressBook/Address_Book") << saved_contacts;
        std::ofstream(root.dir + "/var/AddressBook/groups") << saved_groups;
        auto ab = std::make_unique<address_book>();
        t.book += pair_timer::seconds([&] { loaded = ab_load(*ab); });
        sqlite3* db = nullptr;
        t.sqlite += pair_timer::seconds([&] {
            sqlite3_open(":memory:", &db);
            sqlite3_exec(db,
                         "CREATE TABLE contacts(key TEXT COLLATE NOCASE, other TEXT COLLATE BINARY, description TEXT);"
                         "CREATE UNIQUE INDEX by_key ON contacts(key, other);"
                         "CREATE TABLE members(grp INTEGER, contact INTEGER, PRIMARY KEY(grp, contact)) WITHOUT ROWID;",
                         nullptr, nullptr, nullptr);
            sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
            sqlite3_exec(db,
                         "BEGIN; INSERT INTO contacts(rowid, key, other, description) SELECT rowid, key, other, "
                         "description FROM saved.contacts; INSERT INTO members SELECT * FROM saved.members; COMMIT;",
                         nullptr, nullptr, nullptr);
        });
        sqlite3_close(db);
        ab.reset();
        ++t.runs;
    }
    state.counters["contacts_loaded"] = loaded;
    t.report(state);
}
BENCHMARK(BM_load)->Iterations(10)->Unit(benchmark::kMillisecond);

const char* const upload = "/var/run/AddressBook.csv";

// 20000 lines with quoted fields (one with a comma) and a header, mapped 1, 2, 3, 4.
void write_upload()
{
    std::ofstream(root.dir + "/var/run/csv_frmt.dat") << "1\n2\n3\n4\n";
    std::ofstream csv(root.dir + upload);
    csv << "Firstname,Lastname,Phone-Number,Description\r\n";
    for (const auto& c : contacts) {
        size_t blank = c.name.find(' ');
        csv << '"' << c.name.substr(0, blank) << "\",\"" << c.name.substr(blank + 1) << "\"," << c.number << ",\""
            << c.description << ", desk\"\r\n";
    }
}

// SQLite's side reads the same lines with the same splitter, once, straight into the table.
void sqlite_import(sqlite3* db, csv_import_state& csv)
{
    sqlite3_stmt* add = prepare(db, "INSERT OR IGNORE INTO contacts(key, other, description) VALUES(?,?,?)");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::ifstream in(root.dir + upload);
    std::string line;
    while (std::getline(in, line)) {
        line += '\n';
        parse_required_fields(csv, line);
        std::string name = csv.fields[csv_first_name] + " " + csv.fields[csv_last_name];
        sqlite3_bind_text(add, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(add, 2, csv.fields[csv_mobile_number].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(add, 3, csv.fields[csv_description].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(add);
        sqlite3_reset(add);
        for (auto& field : csv.fields)
            field.clear();
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(add);
}

void BM_csv_import_20000_lines(benchmark::State& state)
{
    write_upload();
    csv_import_state csv;
    fill_column_locations(csv);
    pair_timer t;
    int imported = 0;
    for (auto _ : state) {
        auto ab = std::make_unique<address_book>();
        t.book += pair_timer::seconds([&] { parse_csv(*ab, upload); });
        imported = ab->ab_contact_count;
        sqlite3* db = bench_sqlite(":memory:", {}, 0);
        t.sqlite += pair_timer::seconds([&] { sqlite_import(db, csv); });
        sqlite3_close(db);
        ++t.runs;
    }
    state.counters["imported"] = imported;
    t.report(state);
}
BENCHMARK(BM_csv_import_20000_lines)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_export(benchmark::State& state)
{
    filled& f = shared_book();
    sqlite3_stmt* all = prepare(f.db, "SELECT key, other, description FROM contacts ORDER BY key, other");
    const std::string path = root.dir + "/var/run/sqlite_export.csv";
    pair_timer t;
    for (auto _ : state) {
        t.book += pair_timer::seconds([&] { ab_export_csv(f.ab, "/var/run/QMX_Address_Book.csv"); });
        t.sqlite += pair_timer::seconds([&] {
            std::FILE* out = std::fopen(path.c_str(), "w");
            std::fprintf(out, "Firstname,Lastname,Description,Phone-Number\r\n");
            while (sqlite3_step(all) == SQLITE_ROW) {
                std::string name = text_at(all, 0), description = text_at(all, 2);
                size_t blank = name.find(' ');
                std::string last = blank == std::string::npos ? "" : name.substr(blank + 1);
                std::replace(description.begin(), description.end(), '\n', ' ');
                std::fprintf(out, "%s,%s,%s,%s\r\n", name.substr(0, blank).c_str(), last.c_str(), description.c_str(),
                             text_at(all, 1));
            }
            sqlite3_reset(all);
            std::fclose(out);
        });
        ++t.runs;
    }
    sqlite3_finalize(all);
    t.report(state);
}
BENCHMARK(BM_export)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
