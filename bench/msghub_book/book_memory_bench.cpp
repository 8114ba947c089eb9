// The peak resident memory of a process holding a full address book: 20000 contacts in the index and
// 50 groups that each hold all of them. A program of its own, so that nothing else raises its peak.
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

void BM_book_peak_rss_20000_contacts_50_full_groups(benchmark::State& state)
{
    const std::vector<bench_contact> contacts = bench_contacts();
    long before = peak_rss_kb();
    address_book ab;
    for (auto _ : state)
        fill_bench_book(ab, contacts, 50);
    long after = peak_rss_kb();
    state.counters["contacts"] = ab.ab_contact_count;
    state.counters["members"] = static_cast<double>(ab.groups.size()) * ab.groups.front()->members.size();
    state.counters["book_rss_kB"] = static_cast<double>(after - before);
    state.counters["process_peak_rss_kB"] = static_cast<double>(after);
}
BENCHMARK(BM_book_peak_rss_20000_contacts_50_full_groups)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
