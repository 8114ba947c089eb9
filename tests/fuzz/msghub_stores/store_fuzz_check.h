// Owns what the store fuzz targets check on every rewritten store: its bytes read back give exactly
// the records that were written, none of them empty. May call: msghub/stores/store_frame.
#pragma once

#include "msghub/stores/store_frame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline void check_store_round_trip(const std::vector<std::string>& texts)
{
    const std::vector<store_record> back = parse_store_records(frame_records(texts));
    if (back.size() != texts.size()) __builtin_trap();
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].empty() || back[i].text != texts[i]) __builtin_trap();
}

inline void check_change(const store_change& change, size_t records_before, size_t most_added)
{
    if (!change.write && !change.texts.empty()) __builtin_trap();
    if (change.texts.size() > records_before + most_added) __builtin_trap();
    check_store_round_trip(change.texts);
}

// The store's records, read from every byte after the first; the first picks the arguments.
struct fuzz_input {
    int choice = 0;
    std::vector<store_record> records;
};

inline fuzz_input read_fuzz_input(const uint8_t* data, size_t size)
{
    fuzz_input in;
    if (size == 0) return in;
    in.choice = data[0];
    in.records = parse_store_records(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    for (const auto& r : in.records)
        if (r.text.empty() || r.text.size() > size) __builtin_trap();
    return in;
}
