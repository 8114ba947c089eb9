// Owns what smsctl prints: aligned tables with their total line, and the small JSON writer of --json.
// May call: the C++ library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A JSON string literal of UTF-8 text (control characters escaped).
std::string json_quote(std::string_view text);

// Builds one JSON object member by member.
class json_object {
  public:
    json_object& add(std::string_view key, std::string_view text);
    json_object& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    json_object& add(std::string_view key, long number);
    json_object& add(std::string_view key, int number) { return add(key, static_cast<long>(number)); }
    json_object& add(std::string_view key, bool flag);
    json_object& add_raw(std::string_view key, std::string_view json);
    std::string str() const { return "{" + body_ + "}"; }

  private:
    std::string body_;
};

std::string json_array(const std::vector<std::string>& json_values);
std::string json_string_array(const std::vector<std::string>& texts);

// Prints the rows under the headings, columns padded to their widest cell (UTF-8 aware).
void print_table(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows);
