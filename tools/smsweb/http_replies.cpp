// Owns smsweb's answers and request fields (see http_replies.h).
#include "tools/smsweb/http_replies.h"

#include "tools/frontend_client/utf8_text.h"

#include <algorithm>
#include <cctype>

// Turns handler results into JSON answers and request input into checked values. A handler with a
// body calls json_body first, which either returns an object or has already written the error
// answer. It then reads its fields through a field_reader, whose first failure sticks, and checks
// ok() before using any of them. Texts bound for the address book pass from text() through
// latin1(), which converts them and applies the book's limits.
void json_reply(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    // Texts reach here from Latin-1 or validated UTF-8; a stray byte must not turn into an exception.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void error_reply(httplib::Response& res, int status, const std::string& message)
{
    json_reply(res, status, json{{"error", message}});
}

std::string status_message(int status)
{
    switch (status) {
    case 400:
        return "bad request";
    case 401:
        return "sign in first (session cookie or bearer token)";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 413:
        return "request body too large";
    case 415:
        return "unsupported media type";
    case 429:
        return "too many requests";
    case 503:
        return "msghub does not answer";
    default:
        // Statuses not listed fall in two groups: 502 gives "internal error", 409 gives "request
        // refused".
        return status >= 500 ? "internal error" : "request refused";
    }
}

bool is_json_media_type(const std::string& content_type)
{
    // Without a ';' find gives npos and the whole text is kept. "Application/JSON ; charset=utf-8"
    // becomes "Application/JSON ", is trimmed, and matches once lower-cased.
    std::string type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "application/json";
}

std::optional<json> json_body(const httplib::Request& req, httplib::Response& res)
{
    // A page of another site may post text/plain (or a form) without asking first; JSON it may not.
    if (!is_json_media_type(req.get_header_value("Content-Type"))) {
        error_reply(res, 415, "the body must be sent as Content-Type: application/json");
        return std::nullopt;
    }
    // Checked before parsing, so an oversized body costs no parse. Exactly 65536 bytes still
    // passes.
    if (req.body.size() > json_body_limit) {
        error_reply(res, 413, "the body is larger than 64 KiB");
        return std::nullopt;
    }
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // test catches.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        error_reply(res, 400, "the body is not valid JSON");
        return std::nullopt;
    }
    if (!body.is_object()) {
        error_reply(res, 400, "the body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

void field_reader::fail(const std::string& message)
{
    // Later problems are dropped, so callers may call this more than once and the client still
    // hears of the first.
    if (error_.empty()) error_ = message;
}

const json* field_reader::value(const char* key) const
{
    // A reader of query parameters has no body. fields(), contacts() and flag() go through here
    // alone, so on such a reader they return empty or false without an error.
    if (!body_) return nullptr;
    auto it = body_->find(key);
    // A JSON null counts as an absent field: it is an error only where the field is required.
    return it == body_->end() || it->is_null() ? nullptr : &*it;
}

bool field_reader::has(const char* key) const
{
    return req_ ? req_->has_param(key) : value(key) != nullptr;
}

std::string field_reader::text(const char* key, bool required)
{
    if (!ok()) return "";
    if (req_) {
        std::string v = req_->get_param_value(key);
        if (required && v.empty()) fail(std::string("missing parameter \"") + key + "\"");
        // Only parameters need this check; the JSON parser has already rejected strings that are
        // not UTF-8.
        if (!utf8_decode(v)) fail(std::string("the parameter \"") + key + "\" is not UTF-8");
        return v;
    }
    const json* v = value(key);
    if (!v) {
        if (required) fail(std::string("missing field \"") + key + "\"");
        return "";
    }
    if (!v->is_string()) {
        fail(std::string("the field \"") + key + "\" must be a string");
        return "";
    }
    std::string s = v->get<std::string>();
    if (required && s.empty()) fail(std::string("the field \"") + key + "\" is empty");
    return s;
}

std::optional<std::string> field_reader::latin1(const std::string& utf8, const char* key, size_t limit)
{
    auto l = utf8_to_latin1(utf8);
    // `problem` can be empty only if the conversion worked, which is why `l` may be dereferenced
    // below without another test. The limit is applied to the Latin-1 text, so an "é" counts as
    // one character, not as its two UTF-8 bytes.
    std::string problem = l ? field_problem(*l, limit) : "has characters the address book cannot hold (Latin-1 only)";
    // The book's files keep a record per line and msghub's fields end at a NUL: no control characters.
    if (problem.empty() &&
        std::any_of(l->begin(), l->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        problem = "may not hold control characters";
    if (problem.empty()) return l;
    fail(std::string("\"") + key + "\" " + problem);
    return std::nullopt;
}

std::string field_reader::field(const char* key, size_t limit, bool required)
{
    std::string utf8 = text(key, required);
    if (!ok()) return "";
    return latin1(utf8, key, limit).value_or("");
}

std::vector<std::string> field_reader::fields(const char* key, size_t limit)
{
    std::vector<std::string> out;
    const json* v = ok() ? value(key) : nullptr;
    if (!v) return out;
    if (!v->is_array()) fail(std::string("the field \"") + key + "\" must be an array of strings");
    // For a value that is not an array the loop runs over an empty one, so the failure just
    // recorded is the only effect.
    for (const auto& item : v->is_array() ? *v : json::array()) {
        if (!item.is_string() || item.get<std::string>().empty()) {
            fail(std::string("the field \"") + key + "\" must be an array of non-empty strings");
            break;
        }
        auto l = latin1(item.get<std::string>(), key, limit);
        // The items before the bad one stay in `out`; a caller must check ok() before it uses the
        // list.
        if (!l) break;
        out.push_back(*l);
    }
    return out;
}

std::vector<contact_key> field_reader::contacts(const char* key)
{
    std::vector<contact_key> out;
    const json* v = ok() ? value(key) : nullptr;
    if (!v) return out;
    if (!v->is_array()) fail(std::string("the field \"") + key + "\" must be an array of {name, number}");
    for (const auto& item : v->is_array() ? *v : json::array()) {
        if (!item.is_object()) {
            fail(std::string("the field \"") + key + "\" must be an array of {name, number}");
            break;
        }
        // Each item gets a reader of its own, so its message can be put behind the name of the
        // outer field: an item without a number in "add" gives: in "add": missing field "number".
        field_reader inner(item);
        contact_key c{inner.field("name", name_limit, true), inner.field("number", number_limit, true)};
        if (!inner.ok()) {
            fail(std::string("in \"") + key + "\": " + inner.error());
            break;
        }
        out.push_back(c);
    }
    return out;
}

bool field_reader::flag(const char* key)
{
    const json* v = ok() ? value(key) : nullptr;
    if (!v) return false;
    if (!v->is_boolean()) fail(std::string("the field \"") + key + "\" must be true or false");
    return v->is_boolean() && v->get<bool>();
}

long field_reader::number(const char* key, long low, long high, long fallback)
{
    // Only an absent value takes the fallback, which is not checked against the range. A parameter
    // that is present but empty is an error.
    if (!ok() || !has(key)) return fallback;
    long n = fallback;
    bool good = false;
    if (req_) {
        std::string t = req_->get_param_value(key);
        // Digits only, so signs and spaces are refused, and at most ten of them, so that stol
        // stays within a 64-bit long.
        good = !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
        if (good) n = std::stol(t);
    } else if (const json* v = value(key); v->is_number_integer()) {
        good = true;
        // An unsigned value above `high` might not fit a long and could turn negative, so it is
        // replaced by high + 1, which the range test below refuses. With high 100, both 101 and
        // 18446744073709551615 become 101.
        n = v->is_number_unsigned() && v->get<unsigned long>() > static_cast<unsigned long>(high) ? high + 1
                                                                                                  : v->get<long>();
    }
    if (!good || n < low || n > high) {
        fail(std::string("\"") + key + "\" must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high));
        return fallback;
    }
    return n;
}
