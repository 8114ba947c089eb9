// Owns the console's three files as smsweb serves them: compiled in from console/ (see embed_file.cmake),
// found by their fixed path only. May call: nothing.
#pragma once

#include <optional>
#include <string_view>

struct console_file {
    std::string_view content;
    const char* content_type;
};

// "/", "/app.js" or "/app.css"; none for any other path.
std::optional<console_file> find_console_file(std::string_view path);
