// Owns the OpenAPI description (see openapi.h). The operations are a table; every one shares the
// security schemes and the error body.
#include "tools/smsweb/openapi.h"

using json = nlohmann::json;

namespace {

struct operation {
    const char* path;
    const char* method;
    const char* summary;
    int success;
    const char* body;       // the request body's media type, nullptr for none
    const char* parameters; // query parameters, comma-separated, "" for none
    bool open = false;      // answered without a session
};

const operation operations[] = {
    {"/api/session", "post", "Sign in with the password: a session cookie", 200, "application/json", "", true},
    {"/api/session", "get", "Whether the request is signed in", 200, nullptr, ""},
    {"/api/session", "delete", "Sign out", 200, nullptr, ""},
    {"/api/messages", "post", "Send a text to numbers, contacts, groups or everyone", 202, "application/json", ""},
    {"/api/messages/estimate", "post", "Encoding and part count of a text", 200, "application/json", ""},
    {"/api/messages/{id}", "get", "Status record of an API job", 200, nullptr, ""},
    {"/api/contacts", "get", "One page of contacts, optionally of a prefix search", 200, nullptr, "page,prefix"},
    {"/api/contacts", "post", "Add a contact", 201, "application/json", ""},
    {"/api/contacts", "put", "Change a contact", 200, "application/json", ""},
    {"/api/contacts", "delete", "Delete a contact", 200, nullptr, "name,number"},
    {"/api/contacts/import", "post", "Import contacts from CSV (at most 2 MiB)", 200, "text/csv", "map"},
    {"/api/contacts/export", "get", "The address book as CSV", 200, nullptr, ""},
    {"/api/groups", "get", "The group names", 200, nullptr, ""},
    {"/api/groups", "post", "Create a group", 201, "application/json", ""},
    {"/api/groups", "put", "Rename a group", 200, "application/json", ""},
    {"/api/groups", "delete", "Delete a group", 200, nullptr, "name"},
    {"/api/groups/members", "get", "A group's members", 200, nullptr, "group"},
    {"/api/groups/members", "put", "Add and remove members", 200, "application/json", ""},
    {"/api/triggers", "get", "Broadcast and action triggers, preconfigured messages, authorised senders", 200, nullptr,
     ""},
    {"/api/triggers", "post", "Add a broadcast trigger, preconfigured message or authorised sender", 201,
     "application/json", ""},
    {"/api/triggers", "put", "Set an action trigger's keyword", 200, "application/json", ""},
    {"/api/triggers", "delete", "Delete a trigger, preconfigured message or sender", 200, nullptr,
     "kind,position,name,number"},
    {"/api/status", "get", "Modem, counters and pending jobs", 200, nullptr, ""},
    {"/api/openapi.json", "get", "This description", 200, nullptr, ""},
};

json error_response(const char* description)
{
    return {{"description", description},
            {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/Error"}}}}}}}};
}

json operation_json(const operation& op)
{
    json o = {{"summary", op.summary}, {"responses", json::object()}};
    o["responses"][std::to_string(op.success)] = {{"description", "done"}};
    for (auto [status, text] : {std::pair{"400", "bad request"},
                                {"401", "no session or token"},
                                {"403", "foreign Origin"},
                                {"404", "unknown path or id"},
                                {"409", "msghub refused"},
                                {"413", "body too large"},
                                {"429", "locked out"},
                                {"503", "msghub does not answer"}})
        o["responses"][status] = error_response(text);
    if (op.body) {
        json schema = {{"type", std::string(op.body) == "text/csv" ? "string" : "object"}};
        o["requestBody"] = {{"required", true}, {"content", {{op.body, {{"schema", schema}}}}}};
    }
    std::string names = op.parameters;
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find(',', at);
        if (end == std::string::npos) end = names.size();
        o["parameters"].push_back(
            {{"name", names.substr(at, end - at)}, {"in", "query"}, {"schema", {{"type", "string"}}}});
        at = end + 1;
    }
    if (std::string(op.path).find("{id}") != std::string::npos)
        o["parameters"].push_back(
            {{"name", "id"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "integer"}}}});
    if (op.open) o["security"] = json::array();
    return o;
}

json build()
{
    json doc = {{"openapi", "3.0.3"},
                {"info",
                 {{"title", "smsweb"},
                  {"version", SMSGW_VERSION},
                  {"description", "The SMS gateway's HTTP API (see tools/smsweb/API.md)"}}},
                {"paths", json::object()},
                {"security", json::array({{{"cookie", json::array()}}, {{"bearer", json::array()}}})}};
    doc["components"]["securitySchemes"] = {
        {"cookie", {{"type", "apiKey"}, {"in", "cookie"}, {"name", "smsweb_session"}}},
        {"bearer", {{"type", "http"}, {"scheme", "bearer"}}}};
    doc["components"]["schemas"]["Error"] = {
        {"type", "object"}, {"required", {"error"}}, {"properties", {{"error", {{"type", "string"}}}}}};
    for (const auto& op : operations)
        doc["paths"][op.path][op.method] = operation_json(op);
    return doc;
}

} // namespace

const json& openapi_document()
{
    static const json doc = build();
    return doc;
}
