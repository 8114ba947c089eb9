// Owns the compiled-in console files (see console_files.h).
#include "tools/smsweb/console_files.h"

#include <cstddef>

// Maps a request path to one of three byte arrays linked into the program, together with its
// content type; the views point straight at those arrays and stay valid as long as the program
// runs.
extern const unsigned char console_index_html[];
extern const std::size_t console_index_html_size;
extern const unsigned char console_app_js[];
extern const std::size_t console_app_js_size;
extern const unsigned char console_app_css[];
extern const std::size_t console_app_css_size;

namespace {

std::string_view bytes(const unsigned char* data, std::size_t size)
{
    // The length comes from the separate size constant, so the bytes need no closing null.
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace

std::optional<console_file> find_console_file(std::string_view path)
{
    if (path == "/")
        return console_file{bytes(console_index_html, console_index_html_size), "text/html; charset=utf-8"};
    if (path == "/app.js")
        return console_file{bytes(console_app_js, console_app_js_size), "text/javascript; charset=utf-8"};
    if (path == "/app.css")
        return console_file{bytes(console_app_css, console_app_css_size), "text/css; charset=utf-8"};
    return std::nullopt;
}
