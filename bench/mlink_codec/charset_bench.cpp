// Septet packing, unpacking and both 7-bit conversions of one full 160-character message.
// The conversions are measured as the daemon calls them (the setting read from api.conf and the
// diagnostic line written on every call) and as the table mapping alone.
#include "common/instance.h"
#include "mlink/charset.h"
#include "mlink/charset_tables.h"
#include "mlink/septets.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// 160 Latin-1 characters, accented letters included, none from the extension table: one code each.
const std::string text160 = [] {
    std::string t = "Caf\xE9 \xE0 l'\xE9glise: rendez-vous \xE0 18h30 pr\xE8s du ch\xE2teau. "
                    "M\xFC" "ller & S\xF8ren bringen \xC4pfel, \xD6l und K\xE4se mit! Preis: 12$ / 10\xA3 @ Stand #4?";
    t.resize(160, '.');
    return t;
}();

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A private instance root whose api.conf selects "3gpp", removed at exit.
struct bench_root {
    std::string dir;
    bench_root()
    {
        char templ[] = "/tmp/smsgw-bench-XXXXXX";
        dir = mkdtemp(templ);
        std::filesystem::create_directories(dir + "/var/config");
        std::ofstream(dir + "/var/config/api.conf") << "sevenbit-charset=3gpp\n";
        setenv("SMSGW_ROOT", dir.c_str(), 1);
        instance_reload();
    }
    ~bench_root() { std::filesystem::remove_all(dir); }
};
bench_root root;

// The per-call diagnostics go to /dev/null while a conversion is measured, as they would to a
// redirected standard error, instead of flooding the report.
struct quiet_stderr {
    int saved = dup(2);
    quiet_stderr()
    {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~quiet_stderr()
    {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

std::string codes160()
{
    unsigned char out[2 * 160 + 1];
    int n = map_ISO_to_7bit(sevenbit_charset::gsm_3gpp, u(text160), 160, out, sizeof out, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

void BM_pack_septets_hex(benchmark::State& state)
{
    const std::string codes = codes160();
    char out[2 * 160 + 1];
    for (auto _ : state) {
        benchmark::DoNotOptimize(pack_septets_hex(u(codes), 160, 0, out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_pack_septets_hex);

void BM_unpack_septets_hex(benchmark::State& state)
{
    const std::string codes = codes160();
    char hex[2 * 160 + 1];
    pack_septets_hex(u(codes), 160, 0, hex, sizeof hex);
    unsigned char out[161];
    for (auto _ : state) {
        benchmark::DoNotOptimize(unpack_septets_hex(hex, 160, 0, out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_unpack_septets_hex);

void BM_convert_ISO_to_7bit(benchmark::State& state)
{
    quiet_stderr quiet;
    unsigned char out[2 * 160 + 1];
    for (auto _ : state) benchmark::DoNotOptimize(convert_ISO_to_7bit(u(text160), 160, out, sizeof out));
}
BENCHMARK(BM_convert_ISO_to_7bit);

void BM_convert_7bit_to_ISO(benchmark::State& state)
{
    quiet_stderr quiet;
    const std::string codes = codes160();
    unsigned char out[161];
    for (auto _ : state) benchmark::DoNotOptimize(convert_7bit_to_ISO(u(codes), 160, out, sizeof out));
}
BENCHMARK(BM_convert_7bit_to_ISO);

void BM_map_ISO_to_7bit(benchmark::State& state)
{
    const auto set = static_cast<sevenbit_charset>(state.range(0));
    unsigned char out[2 * 160 + 1];
    for (auto _ : state) {
        benchmark::DoNotOptimize(map_ISO_to_7bit(set, u(text160), 160, out, sizeof out, nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_map_ISO_to_7bit)
    ->ArgName("gsm")
    ->Arg(static_cast<int>(sevenbit_charset::pccp437))
    ->Arg(static_cast<int>(sevenbit_charset::gsm_3gpp));

void BM_map_7bit_to_ISO(benchmark::State& state)
{
    const auto set = static_cast<sevenbit_charset>(state.range(0));
    const std::string codes = codes160();
    unsigned char out[161];
    for (auto _ : state) {
        benchmark::DoNotOptimize(map_7bit_to_ISO(set, u(codes), 160, out, sizeof out, nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_map_7bit_to_ISO)
    ->ArgName("gsm")
    ->Arg(static_cast<int>(sevenbit_charset::pccp437))
    ->Arg(static_cast<int>(sevenbit_charset::gsm_3gpp));

} // namespace
