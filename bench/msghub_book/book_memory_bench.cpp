// The peak resident memory of a process holding a full address book: 20000 contacts in the index and
// 50 groups of 400 members. Two figures: the book's share (the rise of this program's peak while the
// book is filled) and the whole peak of a fresh process that does nothing but load the saved book, as
// msghub does at start-up (this program started again with --hold-saved-book, reporting its own
// high-water mark).
#include "book_fixture.h"

#include "msghub/book/address_book_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const hold_flag = "--hold-saved-book";

long peak_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The high-water mark of this process's memory (VmHWM), in kB; -1 when it cannot be read.
long own_peak_kb()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (kb < 0 && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

// The peak of a child that loads the book saved under the instance root, as the child reports it;
// -1 when it failed. The child's rusage would not do: the forked copy of this process, which holds
// a full book itself, counts towards it before the exec.
long loader_peak_rss_kb()
{
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", "book_memory_bench", hold_flag, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char text[64] = {};
    size_t got = 0;
    for (ssize_t n; got + 1 < sizeof text && (n = read(out[0], text + got, sizeof text - 1 - got)) > 0;)
        got += static_cast<size_t>(n);
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtol(text, nullptr, 10);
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
        if (ab_load(ab) != ab_max_contacts) return 1;
        std::printf("%ld\n", own_peak_kb());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
