// Owns how smsweb answers: JSON bodies, the JSON error of every failure with its status, the request
// body read as JSON within its limit, and the typed fields of such a body (texts as the address book
// keeps them: Latin-1, within their limits, without the protocol's separators).
// May call: nlohmann-json, cpp-httplib, tools/frontend_client (book_requests, utf8_text).
#pragma once

#include "tools/frontend_client/book_requests.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using json = nlohmann::json;

constexpr size_t json_body_limit = 64 * 1024;
constexpr size_t csv_body_limit = 2 * 1024 * 1024;

void json_reply(httplib::Response& res, int status, const json& body);
void error_reply(httplib::Response& res, int status, const std::string& message);
// The standard message of a status that has no better one ("not found", ...).
std::string status_message(int status);

// Whether a Content-Type names JSON ("application/json", any parameters after a ';').
bool is_json_media_type(const std::string& content_type);
// The body as a JSON object, sent as application/json; on a problem answers 415, 413 or 400 and returns
// none.
std::optional<json> json_body(const httplib::Request& req, httplib::Response& res);

// Reads fields of a JSON object (or the query parameters of a request); the first problem is kept and
// every later read returns an empty value, so a handler reads all it needs and then checks ok().
class field_reader {
  public:
    explicit field_reader(const json& body) : body_(&body) {}
    explicit field_reader(const httplib::Request& req) : req_(&req) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool has(const char* key) const;

    // UTF-8 text as given.
    std::string text(const char* key, bool required);
    // Latin-1 for a field of msghub: at most `limit` characters, no "^|^" (required: not empty).
    std::string field(const char* key, size_t limit, bool required);
    std::vector<std::string> fields(const char* key, size_t limit);
    // An array of {"name", "number"} objects.
    std::vector<contact_key> contacts(const char* key);
    bool flag(const char* key);
    // A whole number in [low, high]; `fallback` when absent.
    long number(const char* key, long low, long high, long fallback);

  private:
    void fail(const std::string& message);
    std::optional<std::string> latin1(const std::string& utf8, const char* key, size_t limit);
    const json* value(const char* key) const;

    const json* body_ = nullptr;
    const httplib::Request* req_ = nullptr;
    std::string error_;
};
