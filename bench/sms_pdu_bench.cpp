// The SMS codec per message: decoding an SMS-DELIVER and encoding an SMS-SUBMIT of a full 160-character
// 7-bit text, a 70-character UCS2 text and an 8-bit part with a concatenation header; the codec alone,
// the daemon's adapters (which look up the 7-bit setting on every call), and as the floor a plain
// byte-copy loop over as many bytes as the message's PDU has.
#include "common/instance.h"
#include "mlink/charset.h"
#include "mlink/pdu_decode.h"
#include "mlink/send_pdu.h"
#include "mlink/send_queue.h"
#include "mlink/sms_pdu.h"
#include "mlink/state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A private instance root whose api.conf selects "3gpp" and whose log level is quiet, removed at exit.
struct bench_root {
    std::string dir;
    bench_root()
    {
        char templ[] = "/tmp/smsgw-bench-XXXXXX";
        dir = mkdtemp(templ);
        std::filesystem::create_directories(dir + "/var/config");
        std::ofstream(dir + "/var/config/api.conf") << "pdu-status=enable\nsevenbit-charset=3gpp\n";
        std::ofstream(dir + "/var/config/general_conf") << "log_level=1\n";
        setenv("SMSGW_ROOT", dir.c_str(), 1);
        instance_reload();
    }
    ~bench_root() { std::filesystem::remove_all(dir); }
};
bench_root root;

struct message_case {
    sms_alphabet alphabet;
    std::string units; // what the submit carries: 7-bit codes, octets, UCS2 as big-endian pairs
    sms_concat concat;
};

message_case make_case(int which)
{
    message_case c;
    if (which == 0) {
        c.alphabet = sms_alphabet::gsm7;
        for (int i = 0; i < 160; ++i)
            c.units += static_cast<char>("Hello world, see you at 18h30 @ the cafe! "[i % 42]);
        for (char& code : c.units)
            code = code == '@' ? 0 : code;
    } else if (which == 1) {
        c.alphabet = sms_alphabet::ucs2;
        for (int i = 0; i < 70; ++i) {
            c.units += static_cast<char>(0x04); // Cyrillic
            c.units += static_cast<char>(0x10 + i % 32);
        }
    } else {
        c.alphabet = sms_alphabet::eight_bit;
        // No zero octet: the queue holds 8-bit texts as C strings.
        for (int i = 0; i < 134; ++i)
            c.units += static_cast<char>(i * 7 % 255 + 1);
        c.concat = {0x42, false, 3, 2};
    }
    return c;
}

const char* case_name(int which)
{
    static const char* names[] = {"gsm7_160", "ucs2_70", "8bit_concat"};
    return names[which];
}

std::string submit_hex(const message_case& c)
{
    std::string out;
    int octets = 0;
    sms_encode_submit({"+447123456789", c.alphabet, -1, c.concat, c.units}, out, octets);
    return out;
}

// The deliver the recipient reads for the same message (see the relay of the codec's tests).
std::string deliver_hex(const message_case& c)
{
    std::string submit = submit_hex(c);
    std::string deliver = c.concat.total ? "44" : "04";
    deliver += submit.substr(4, 16); // address: 0C 91 and 6 octets of digits
    deliver += submit.substr(20, 4); // PID, DCS
    deliver += "20806291731408";
    deliver += submit.substr(24);
    return deliver;
}

void BM_decode_codec(benchmark::State& state)
{
    const std::string hex = deliver_hex(make_case(static_cast<int>(state.range(0))));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    sms_deliver d;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sms_decode_deliver_hex(hex, sevenbit_charset::gsm_3gpp, d));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_decode_codec)->DenseRange(0, 2);

void BM_decode_adapter(benchmark::State& state)
{
    const std::string hex = deliver_hex(make_case(static_cast<int>(state.range(0))));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    received_message m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pdu_decode_deliver(hex, m));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_decode_adapter)->DenseRange(0, 2);

void BM_encode_codec(benchmark::State& state)
{
    const message_case c = make_case(static_cast<int>(state.range(0)));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    std::string out;
    out.reserve(400);
    int octets = 0;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(sms_encode_submit({"+447123456789", c.alphabet, -1, c.concat, c.units}, out, octets));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_encode_codec)->DenseRange(0, 2);

// PDU_format_data on a queued node: the number check, the slice and the codec, into the 512-byte buffer.
void BM_encode_adapter(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const message_case c = make_case(which);
    state.SetLabel(case_name(which));
    mlink().pdu_mode_status_config = 1;
    mlink().pdu_combine_send = 1;
    sendqueue_node node;
    node.enctype = static_cast<int>(c.alphabet);
    std::string text = c.units;
    if (c.alphabet == sms_alphabet::gsm7) {
        for (char& code : text)
            code = code == 0 ? '@' : code; // the node starts as Latin-1
    } else if (c.alphabet == sms_alphabet::ucs2) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char o : c.units)
            hex += {digits[o >> 4], digits[o & 15]};
        text = hex;
    }
    node.sms_text.assign(text.begin(), text.end());
    node.sms_text.push_back('\0');
    node.sms_len = static_cast<int>(text.size());
    std::snprintf(node.send_number, sizeof node.send_number, "%s", "+447123456789");
    sendqueue_node_calc_spans(&node);
    if (c.concat.total) { // one part of a longer message: the header, as the scheduler would send it
        node.total_spans = c.concat.total;
        node.span = c.concat.sequence;
    }
    char out[512];
    if (PDU_format_data(out, sizeof out, &node) != 1) state.SkipWithError("no PDU built");
    for (auto _ : state) {
        benchmark::DoNotOptimize(PDU_format_data(out, sizeof out, &node));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_encode_adapter)->DenseRange(0, 2);

// What the adapters add per call: the lookup of "sevenbit-charset" (one stat of api.conf).
void BM_setting_lookup(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sevenbit_charset_setting());
}
BENCHMARK(BM_setting_lookup);

// The floor: a byte-by-byte copy of as many bytes as the message's PDU has as hex text.
void BM_copy_floor(benchmark::State& state)
{
    const std::string hex = submit_hex(make_case(static_cast<int>(state.range(0))));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    std::string out(hex.size(), '\0');
    for (auto _ : state) {
        for (size_t i = 0; i < hex.size(); ++i)
            out[i] = hex[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_floor)->DenseRange(0, 2);

} // namespace
