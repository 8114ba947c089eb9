// The peak resident memory of a process holding a full address book: 20000 contacts in the index and
// 50 groups of 400 members. Two figures: the book's share (the rise of this program's peak while the
// book is filled) and the whole peak of a fresh process that does nothing but load the saved book, as
// msghub does at start-up (this program started again with --hold-saved-book).
#include "book_fixture.h"

#include "msghub/book/address_book_files.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

const char* const hold_flag = "--hold-saved-book";

long peak_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peak of a child that loads the book saved under the instance root; -1 when it failed.
long loader_peak_rss_kb()
{
    pid_t pid = fork();
    if (pid == 0) {
        execl("/proc/self/exe", "book_memory_bench", hold_flag, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void BM_book_peak_rss_20000_contacts_50_groups(benchmark::State& state)
{
    bench_root root;
    const std::vector<bench_contact> contacts = bench_contacts();
    long before = peak_rss_kb();
    address_book ab;
    for (auto _ : state)
        fill_bench_book(ab, contacts, bench_groups);
    long after = peak_rss_kb();
    size_t members = 0;
    for (const auto& g : ab.groups)
        members += g->members.size();
    ab_save(ab);
    state.counters["contacts"] = ab.ab_contact_count;
    state.counters["members"] = static_cast<double>(members);
    state.counters["book_rss_kB"] = static_cast<double>(after - before);
    state.counters["loader_process_peak_rss_kB"] = static_cast<double>(loader_peak_rss_kb());
}
BENCHMARK(BM_book_peak_rss_20000_contacts_50_groups)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], hold_flag) == 0) {
        instance_reload();
        address_book ab;
        return ab_load(ab) == ab_max_contacts ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
