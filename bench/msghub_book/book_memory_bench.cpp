// The peak resident memory of a process holding a full address book: 20000 contacts in the index and
// 50 groups of 400 members. A program of its own, so that nothing else raises its peak: the book's
// share is the rise of the peak while the book is filled, the process figure the whole peak.
#include "book_fixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

long peak_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_book_peak_rss_20000_contacts_50_groups(benchmark::State& state)
{
    const std::vector<bench_contact> contacts = bench_contacts();
    long before = peak_rss_kb();
    address_book ab;
    for (auto _ : state)
        fill_bench_book(ab, contacts, bench_groups);
    long after = peak_rss_kb();
    size_t members = 0;
    for (const auto& g : ab.groups)
        members += g->members.size();
    state.counters["contacts"] = ab.ab_contact_count;
    state.counters["members"] = static_cast<double>(members);
    state.counters["book_rss_kB"] = static_cast<double>(after - before);
    state.counters["process_peak_rss_kB"] = static_cast<double>(after);
    state.counters["process_peak_before_book_kB"] = static_cast<double>(before);
}
BENCHMARK(BM_book_peak_rss_20000_contacts_50_groups)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
