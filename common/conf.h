// Owns the configuration-file helpers: assignment lines (key=value) and entry lines (key value).
// May call: common/instance and the C library. Logs nothing: results say what happened.
#pragma once

#include <cstddef>
#include <string>

// Paths are the system's logical paths ("/var/config/api.conf"); they are mapped into the instance root.
// `size` is the room of the caller's buffer in the device's byte terms: values are cut to size - 1
// characters, as a C buffer of that size would hold them.

// Assignment lines; 1 found, -1 file missing or key not found.
int get_conf_value(const std::string& path, const std::string& key, std::string& value, size_t size);
// The same with 255-character lines; 1 found, 0 file missing or key not found.
int read_conf_value(const std::string& path, const std::string& key, std::string& value, size_t size);
// Replaces every key= line (or appends one) through a temporary file renamed over the file; 1 written, 0 failure.
int write_conf_value(const std::string& path, const std::string& key, const std::string& value);
// Entry lines; 0 found, -1 bad arguments, -2 file cannot be opened, -3 key not found or without value.
int read_config_entry(const std::string& path, const std::string& key, std::string& value, long size);
