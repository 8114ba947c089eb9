// The address book next to SQLite holding the same 20000 contacts: building the index, a page from the
// middle, a prefix search, gathering the numbers of 50 full groups, and the save and the load of the
// whole book (50 full groups) against writing and reading the same tables in an SQLite file.
#include "book_fixture.h"

#include "msghub/book/address_book_files.h"
#include "msghub/book/recipient_set.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

bench_root root;
const std::vector<bench_contact> contacts = bench_contacts();
constexpr int full_groups = 50;

struct null_out {
    std::FILE* f = std::fopen("/dev/null", "w");
    ~null_out() { std::fclose(f); }
};

void BM_book_insert_20000(benchmark::State& state)
{
    for (auto _ : state) {
        auto ab = std::make_unique<address_book>();
        for (const auto& c : contacts)
            ab_insert(*ab, c.name, c.number, c.description);
        benchmark::DoNotOptimize(ab->ab_contact_count);
        state.PauseTiming();
        ab.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_book_insert_20000)->Unit(benchmark::kMillisecond);

void BM_sqlite_insert_20000(benchmark::State& state)
{
    for (auto _ : state) {
        sqlite3* db = bench_sqlite(":memory:", contacts, 0);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_sqlite_insert_20000)->Unit(benchmark::kMillisecond);

void BM_book_page_10001(benchmark::State& state)
{
    address_book ab;
    fill_bench_book(ab, contacts, 0);
    null_out out;
    ab.ab_out = out.f;
    for (auto _ : state) {
        ab.ab_list_position = 1;
        ab_list_page(ab, 10001);
    }
}
BENCHMARK(BM_book_page_10001)->Unit(benchmark::kMicrosecond);

// Rows of a statement written to the file in the record form, as the listing writes them.
int write_rows(sqlite3_stmt* st, std::FILE* out)
{
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::fprintf(out, "%s^|^%s^|^%s^|^", sqlite3_column_text(st, 0), sqlite3_column_text(st, 1),
                     sqlite3_column_text(st, 2));
        ++rows;
    }
    sqlite3_reset(st);
    return rows;
}

void BM_sqlite_page_10001(benchmark::State& state)
{
    sqlite3* db = bench_sqlite(":memory:", contacts, 0);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, number, description FROM contacts ORDER BY name COLLATE NOCASE, number "
                       "LIMIT 10 OFFSET 10000",
                       -1, &st, nullptr);
    null_out out;
    for (auto _ : state)
        benchmark::DoNotOptimize(write_rows(st, out.f));
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_sqlite_page_10001)->Unit(benchmark::kMicrosecond);

// A prefix with a few hundred matches: the first page and the count of all of them.
const char* const prefix = "carla 1";

void BM_book_prefix_first_page(benchmark::State& state)
{
    address_book ab;
    fill_bench_book(ab, contacts, 0);
    null_out out;
    ab.ab_out = out.f;
    for (auto _ : state) {
        ab.ab_list_position = 1;
        ab_list_prefix(ab, prefix, 1);
    }
    state.counters["matches"] = ab.ab_list_position - 1;
}
BENCHMARK(BM_book_prefix_first_page)->Unit(benchmark::kMicrosecond);

void BM_sqlite_prefix_first_page(benchmark::State& state)
{
    sqlite3* db = bench_sqlite(":memory:", contacts, 0);
    sqlite3_stmt *page = nullptr, *count = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, number, description FROM contacts WHERE name LIKE ?1 "
                       "ORDER BY name COLLATE NOCASE, number LIMIT 10",
                       -1, &page, nullptr);
    sqlite3_prepare_v2(db, "SELECT count(*) FROM contacts WHERE name LIKE ?1", -1, &count, nullptr);
    std::string pattern = std::string(prefix) + "%";
    sqlite3_bind_text(page, 1, pattern.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(count, 1, pattern.c_str(), -1, SQLITE_STATIC);
    null_out out;
    int matches = 0;
    for (auto _ : state) {
        write_rows(page, out.f);
        sqlite3_step(count);
        matches = sqlite3_column_int(count, 0);
        sqlite3_reset(count);
    }
    state.counters["matches"] = matches;
    sqlite3_finalize(page);
    sqlite3_finalize(count);
    sqlite3_close(db);
}
BENCHMARK(BM_sqlite_prefix_first_page)->Unit(benchmark::kMicrosecond);

void BM_book_numbers_of_50_groups(benchmark::State& state)
{
    address_book ab;
    fill_bench_book(ab, contacts, full_groups);
    for (auto _ : state) {
        recipient_set set;
        recipient_set_add_all_groups(ab, set);
        benchmark::DoNotOptimize(set.recipient_count);
    }
}
BENCHMARK(BM_book_numbers_of_50_groups)->Unit(benchmark::kMillisecond);

void BM_sqlite_numbers_of_50_groups(benchmark::State& state)
{
    sqlite3* db = bench_sqlite(":memory:", contacts, full_groups);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT DISTINCT number FROM members JOIN contacts ON id = contact ORDER BY number", -1, &st,
                       nullptr);
    for (auto _ : state) {
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(st);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_sqlite_numbers_of_50_groups)->Unit(benchmark::kMillisecond);

void BM_book_save_50_full_groups(benchmark::State& state)
{
    address_book ab;
    fill_bench_book(ab, contacts, full_groups);
    for (auto _ : state)
        benchmark::DoNotOptimize(ab_save(ab));
}
BENCHMARK(BM_book_save_50_full_groups)->Unit(benchmark::kMillisecond);

void BM_sqlite_write_50_full_groups(benchmark::State& state)
{
    std::string path = root.dir + "/book.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        sqlite3_close(bench_sqlite(path, contacts, full_groups));
    }
}
BENCHMARK(BM_sqlite_write_50_full_groups)->Unit(benchmark::kMillisecond);

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_book_load_50_full_groups(benchmark::State& state)
{
    std::string saved_contacts, saved_groups;
    {
        address_book ab;
        fill_bench_book(ab, contacts, full_groups);
        ab_save(ab);
        saved_contacts = read_all(root.dir + "/var/AddressBook/Address_Book");
        saved_groups = read_all(root.dir + "/var/AddressBook/groups");
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(root.dir + "/var/AddressBook/Address_Book") << saved_contacts;
        std::ofstream(root.dir + "/var/AddressBook/groups") << saved_groups;
        auto ab = std::make_unique<address_book>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ab_load(*ab));
        state.PauseTiming();
        ab.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_book_load_50_full_groups)->Unit(benchmark::kMillisecond);

// Reads the same book from an SQLite file into plain rows: every contact in the book's order and
// every membership.
void BM_sqlite_load_50_full_groups(benchmark::State& state)
{
    std::string path = root.dir + "/load.db";
    std::filesystem::remove(path);
    sqlite3_close(bench_sqlite(path, contacts, full_groups));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        std::vector<bench_contact> rows;
        std::vector<std::pair<int, int>> members;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, number, description FROM contacts ORDER BY name COLLATE NOCASE, number",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 2))});
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT grp, contact FROM members", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            members.emplace_back(sqlite3_column_int(st, 0), sqlite3_column_int(st, 1));
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(rows.size() + members.size());
    }
}
BENCHMARK(BM_sqlite_load_50_full_groups)->Unit(benchmark::kMillisecond);

} // namespace
