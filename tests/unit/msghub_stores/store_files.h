// Owns the small helpers the store tests share: a store file made of field lists, the fields read back,
// and the files of the configuration directory (a change must leave no temporary file behind).
// May call: msghub/stores/store_frame, tests/support/temp_root.
#pragma once

#include "msghub/stores/store_frame.h"
#include "support/temp_root.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using field_list = std::vector<std::string>;

inline std::string store_bytes(const std::vector<field_list>& records)
{
    std::vector<std::string> texts;
    for (const auto& r : records)
        texts.push_back(record_text(r));
    return frame_records(texts);
}

inline void write_store(const temp_root& root, const std::string& path, const std::vector<field_list>& records)
{
    root.write_file(path, store_bytes(records));
}

inline std::vector<field_list> store_fields(const temp_root& root, const std::string& path)
{
    std::vector<field_list> out;
    for (const auto& r : parse_store_records(root.read_file(path)))
        out.push_back(r.fields);
    return out;
}

inline std::set<std::string> config_files(const temp_root& root)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root.path("/var/config")))
        names.insert(e.path().filename().string());
    return names;
}
