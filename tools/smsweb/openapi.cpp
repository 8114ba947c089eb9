// Owns the OpenAPI description (see openapi.h). The operations are a table: each names its request
// body's schema, its success answer's schema and the error answers it gives; the schemas they share are
// components, and every error body is the Error schema.
#include "tools/smsweb/openapi.h"

using json = nlohmann::json;

namespace {

// One row of the table, and the only place an operation is described: operation_json turns it into
// an OpenAPI operation and adds the errors that follow from its other fields. The members are
// filled by position, so a new one belongs at the end, with a default, or every row has to change.
struct operation {
    // Written as an OpenAPI template, so a variable part is "{id}" here where the registered route
    // has a regular expression such as (\d+).
    const char* path;
    // In lower case, because it is used unchanged as the key under the path, and OpenAPI spells
    // these keys "get", "post" and so on. The comparison with "get" in operation_json is
    // case-sensitive too.
    const char* method;
    const char* summary;
    // An integer here, but turned into a string for the answer's key, since the keys of a JSON
    // object are strings.
    int success;
    // nullptr has a meaning of its own: the operation then gets no requestBody and no 413. An
    // empty string would count as a body and fail to parse as a schema.
    const char* request;    // the request body: a JSON schema, "csv" for a CSV upload, nullptr for none
    // Must be set in every row, since it is made into a std::string without a test for nullptr.
    const char* answer;     // the success body: a JSON schema, "csv", "text" or "html"
    // Use "" for none, never nullptr: operation_json reads the first character to see whether
    // there are parameters.
    const char* parameters; // query parameters "name" or "name!" (required), comma-separated
    // Also "" for none, never nullptr. 400, 401, 403 and 413 are derived from the other fields, so
    // a row lists them only where the derivation does not reach, as the sign-in does with 401.
    const char* errors;     // the error statuses besides those of every operation, comma-separated
    bool open = false;      // answered without a session
};

// A reference into the schemas that build() puts under components. Nothing in build() checks that
// a referenced name exists there, so renaming a schema means changing each reference to it as
// well.
constexpr const char* ok_body = R"({"$ref": "#/components/schemas/Ok"})";

// Rows with the same path become one path entry with several methods, so a pair of path and method
// must be unique: a second row with the same pair would replace the first. The schemas are JSON
// text that is parsed only when the document is built, so a typing error in one compiles and shows
// up as an exception at run time.
const operation operations[] = {
    {"/api/session", "post", "Sign in with the password: a session cookie", 200,
     R"({"type": "object", "required": ["password"], "properties": {"password": {"type": "string"}}})", ok_body, "",
     "401,429", true},
    {"/api/session", "get", "Whether the request is signed in", 200, nullptr,
     R"({"type": "object", "required": ["signed_in"], "properties": {"signed_in": {"type": "boolean"}}})", "", ""},
    {"/api/session", "delete", "Sign out", 200, nullptr, ok_body, "", ""},
    {"/api/messages", "post", "Send a text to numbers, contacts, groups or everyone", 202,
     R"({"$ref": "#/components/schemas/MessageRequest"})", R"({"$ref": "#/components/schemas/MessageAccepted"})", "",
     "404,409,500,503"},
    {"/api/messages/estimate", "post", "Encoding and part count of a text", 200,
     R"({"type": "object", "required": ["text"], "properties": {"text": {"type": "string"}}})",
     R"({"$ref": "#/components/schemas/Estimate"})", "", ""},
    {"/api/messages/{id}", "get", "Status record of an API job", 200, nullptr,
     R"({"$ref": "#/components/schemas/MessageStatus"})", "", "404"},
    {"/api/contacts", "get", "One page of contacts, optionally of a prefix search", 200, nullptr,
     R"({"$ref": "#/components/schemas/ContactPage"})", "page,prefix", "409,500,503"},
    {"/api/contacts", "post", "Add a contact", 201,
     R"({"type": "object", "required": ["name", "number"], "properties": {"name": {"type": "string"},
         "number": {"type": "string"}, "description": {"type": "string"},
         "groups": {"type": "array", "items": {"type": "string"}}}})",
     ok_body, "", "404,409,500,503"},
    {"/api/contacts", "put", "Change a contact (what is left out is kept)", 200,
     R"({"type": "object", "required": ["name", "number"], "properties": {"name": {"type": "string"},
         "number": {"type": "string"}, "new_name": {"type": "string"}, "new_number": {"type": "string"},
         "description": {"type": "string"}}})",
     ok_body, "", "404,409,503"},
    {"/api/contacts", "delete", "Delete a contact", 200, nullptr, ok_body, "name!,number!", "404,409,503"},
    {"/api/contacts/import", "post", "Import contacts from CSV (at most 2 MiB)", 200, "csv",
     R"({"$ref": "#/components/schemas/ImportDone"})", "map", "409,413,500,503"},
    {"/api/contacts/export", "get", "The address book as CSV (RFC 4180)", 200, nullptr, "csv", "", "500,503"},
    {"/api/groups", "get", "The group names", 200, nullptr, R"({"$ref": "#/components/schemas/GroupList"})", "",
     "409,500,503"},
    {"/api/groups", "post", "Create a group", 201,
     R"({"type": "object", "required": ["name"], "properties": {"name": {"type": "string"},
         "members": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
         "all": {"type": "boolean"}}})",
     ok_body, "", "409,503"},
    {"/api/groups", "put", "Rename a group", 200,
     R"({"type": "object", "required": ["name", "new_name"], "properties": {"name": {"type": "string"},
         "new_name": {"type": "string"}}})",
     ok_body, "", "404,409,503"},
    {"/api/groups", "delete", "Delete a group", 200, nullptr, ok_body, "name!", "404,409,503"},
    {"/api/groups/members", "get", "A group's members", 200, nullptr,
     R"({"$ref": "#/components/schemas/GroupMembers"})", "group!", "404,409,500,503"},
    {"/api/groups/members", "put", "Add and remove members; says which were changed", 200,
     R"({"type": "object", "required": ["group"], "properties": {"group": {"type": "string"},
         "add": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
         "remove": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}}}})",
     R"({"$ref": "#/components/schemas/MemberChange"})", "", "404,409,500,503"},
    {"/api/triggers", "get", "Broadcast and action triggers, preconfigured messages, authorised senders", 200,
     nullptr, R"({"$ref": "#/components/schemas/Triggers"})", "", "409,500,503"},
    {"/api/triggers", "post", "Add a broadcast trigger, preconfigured message or authorised sender", 201,
     R"({"type": "object", "required": ["kind"], "properties": {
         "kind": {"type": "string", "enum": ["broadcast", "preconf", "sender"]},
         "keyword": {"type": "string"}, "text": {"type": "string"},
         "groups": {"type": "array", "items": {"type": "string"}},
         "priority": {"type": "integer", "minimum": 1, "maximum": 3},
         "senders": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
         "name": {"type": "string"}, "number": {"type": "string"}}})",
     ok_body, "", "409,503"},
    {"/api/triggers", "put", "Set an action trigger's keyword", 200,
     R"({"type": "object", "required": ["kind", "action", "keyword"], "properties": {
         "kind": {"type": "string", "enum": ["action"]},
         "action": {"type": "string", "enum": ["ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"]},
         "keyword": {"type": "string"}, "auth": {"type": "boolean"}}})",
     ok_body, "", "409,503"},
    {"/api/triggers", "delete", "Delete a trigger, preconfigured message or sender", 200, nullptr, ok_body,
     "kind!,position,name,number", "409,503"},
    {"/api/status", "get", "Modem, counters and pending jobs", 200, nullptr, R"({"$ref": "#/components/schemas/Status"})",
     "", "503"},
    {"/api/openapi.json", "get", "This description", 200, nullptr, R"({"type": "object"})", "", "", true},
    {"/", "get", "The console's page", 200, nullptr, "html", "", "", true},
    {"/app.js", "get", "The console's script", 200, nullptr, "text", "", "", true},
    {"/app.css", "get", "The console's style sheet", 200, nullptr, "text", "", "", true},
};

// The schemas the operations share.
constexpr const char* components = R"json({
  "Error": {"type": "object", "required": ["error"], "properties": {
    "error": {"type": "string", "description": "what went wrong, in plain words"},
    "reply": {"type": "string", "description": "msghub's own reply, when msghub refused (409)"},
    "unknown": {"type": "object", "description": "a send naming what the book lacks (404)", "properties": {
      "names": {"type": "array", "items": {"type": "string"}},
      "groups": {"type": "array", "items": {"type": "string"}}}}}},
  "Ok": {"type": "object", "required": ["ok"], "properties": {"ok": {"type": "boolean"}}},
  "ContactKey": {"type": "object", "required": ["name", "number"], "properties": {
    "name": {"type": "string"}, "number": {"type": "string"}}},
  "Contact": {"type": "object", "required": ["name", "number", "description"], "properties": {
    "name": {"type": "string"}, "number": {"type": "string"}, "description": {"type": "string"}}},
  "MessageRequest": {"type": "object", "required": ["text"], "properties": {
    "to": {"type": "array", "items": {"type": "string"}},
    "names": {"type": "array", "items": {"type": "string"}},
    "groups": {"type": "array", "items": {"type": "string"}},
    "all": {"type": "boolean"},
    "text": {"type": "string"},
    "priority": {"type": "integer", "minimum": 1, "maximum": 3},
    "api_id": {"type": "integer", "minimum": 1, "maximum": 4294967295}}},
  "MessageAccepted": {"type": "object", "required": ["parts", "encoding", "characters", "queued"], "properties": {
    "parts": {"type": "integer"}, "encoding": {"type": "string", "enum": ["gsm7", "ucs2"]},
    "characters": {"type": "integer"}, "queued": {"type": "boolean"}, "id": {"type": "integer"}}},
  "Estimate": {"type": "object", "required": ["parts", "encoding", "characters", "per_part"], "properties": {
    "parts": {"type": "integer"}, "encoding": {"type": "string", "enum": ["gsm7", "ucs2"]},
    "characters": {"type": "integer"}, "per_part": {"type": "integer"}}},
  "MessageStatus": {"type": "object", "required": ["id", "status", "status_text", "time"], "properties": {
    "id": {"type": "integer"},
    "status": {"type": "integer", "description": "3 queued, 2 being sent, 0 done, 1 done with errors, 4 failed, 6-8 slave units, 606 unknown contact or group, 608 store full, 610/611 no trigger"},
    "status_text": {"type": "string"}, "time": {"type": "string"}}},
  "ContactPage": {"type": "object", "required": ["total", "page", "page_size", "contacts"], "properties": {
    "total": {"type": "integer"}, "page": {"type": "integer"}, "page_size": {"type": "integer"},
    "contacts": {"type": "array", "items": {"$ref": "#/components/schemas/Contact"}}}},
  "ImportDone": {"type": "object", "required": ["ok", "total"], "properties": {
    "ok": {"type": "boolean"}, "total": {"type": "integer", "nullable": true},
    "added": {"type": "integer"}, "skipped": {"type": "integer"}, "duplicates": {"type": "integer"}}},
  "GroupList": {"type": "object", "required": ["groups", "total"], "properties": {
    "groups": {"type": "array", "items": {"type": "object", "required": ["name"], "properties": {
      "name": {"type": "string"}}}},
    "total": {"type": "integer"}}},
  "GroupMembers": {"type": "object", "required": ["group", "members", "total"], "properties": {
    "group": {"type": "string"}, "total": {"type": "integer"},
    "members": {"type": "array", "items": {"$ref": "#/components/schemas/Contact"}}}},
  "MemberChange": {"type": "object", "required": ["ok", "added", "not_found", "already_members", "removed",
                                                  "not_members", "still_members"], "properties": {
    "ok": {"type": "boolean", "description": "false when some member was not changed as asked"},
    "added": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
    "not_found": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
    "already_members": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
    "removed": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
    "not_members": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}},
    "still_members": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}}}},
  "Triggers": {"type": "object", "required": ["broadcast", "action", "preconf", "senders"], "properties": {
    "broadcast": {"type": "array", "items": {"type": "object", "properties": {
      "position": {"type": "integer"}, "keyword": {"type": "string"}, "text": {"type": "string"},
      "groups": {"type": "array", "items": {"type": "string"}},
      "priority": {"type": "integer", "nullable": true},
      "senders": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}}}}},
    "action": {"type": "array", "items": {"type": "object", "properties": {
      "action": {"type": "string"}, "keyword": {"type": "string"}, "auth": {"type": "boolean"}}}},
    "preconf": {"type": "array", "items": {"type": "object", "properties": {
      "position": {"type": "integer"}, "text": {"type": "string"},
      "groups": {"type": "array", "items": {"type": "string"}}}}},
    "senders": {"type": "array", "items": {"$ref": "#/components/schemas/ContactKey"}}}},
  "Status": {"type": "object", "required": ["modem", "counters", "pending", "triggers_run"], "properties": {
    "modem": {"type": "object", "properties": {
      "ready": {"type": "boolean", "nullable": true}, "sim": {"type": "string", "nullable": true},
      "signal": {"type": "object", "properties": {
        "rssi": {"type": "integer", "nullable": true}, "bars": {"type": "integer", "nullable": true}}}}},
    "counters": {"type": "object", "properties": {
      "sent": {"type": "integer", "nullable": true}, "failed": {"type": "integer", "nullable": true},
      "received": {"type": "integer", "nullable": true}}},
    "pending": {"type": "object", "properties": {
      "1": {"type": "integer", "nullable": true}, "2": {"type": "integer", "nullable": true},
      "3": {"type": "integer", "nullable": true}}},
    "triggers_run": {"type": "object", "properties": {
      "broadcast": {"type": "integer", "nullable": true}, "action": {"type": "integer", "nullable": true}}}}}
})json";

// Cuts a comma-separated list from a table row into its items, without trimming blanks, so the
// rows must be written without spaces after the commas. An empty string gives an empty list.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < list.size();) {
        // find gives npos after the last comma, and min turns that into the end of the string.
        // With "page,prefix" the first end is 4 and gives "page"; the next search starts at 5,
        // ends at 11 and gives "prefix".
        size_t end = std::min(list.find(',', at), list.size());
        out.push_back(list.substr(at, end - at));
        // Steps over the comma. After the last item this is one past the size, 12 in the example,
        // which ends the loop; the unsigned comparison allows for that.
        at = end + 1;
    }
    return out;
}

// Builds the "content" object, media type to schema, for request and success bodies alike. The
// three short words are compared first because none of them is JSON; whatever else comes in has to
// be a complete JSON schema.
json content_of(const std::string& kind)
{
    if (kind == "csv") return {{"text/csv", {{"schema", {{"type", "string"}}}}}};
    if (kind == "html") return {{"text/html", {{"schema", {{"type", "string"}}}}}};
    if (kind == "text") return {{"text/plain", {{"schema", {{"type", "string"}}}}}};
    // json::parse throws on malformed text, so a broken schema in the table stops the building of
    // the whole document and does not yield a partial one.
    return {{"application/json", {{"schema", json::parse(kind)}}}};
}

// Gives the description for an error status, the same wording for every operation that lists it.
// The pointer is to a string literal, so it stays valid for the whole run.
const char* error_meaning(const std::string& status)
{
    static const std::pair<const char*, const char*> meanings[] = {
        {"400", "bad JSON, a missing field or an unusable value"},
        {"401", "no session or token, or a wrong password"},
        {"403", "a change from a foreign Origin"},
        {"404", "unknown path, id, contact or group (a send: what the book lacks, in \"unknown\")"},
        {"409", "msghub refused: \"error\" in plain words, \"reply\" msghub's own text"},
        {"413", "body too large"},
        {"429", "sign-in locked out for a minute"},
        {"500", "the gateway's files could not be written or read"},
        {"503", "msghub does not answer"},
    };
    for (const auto& [code, text] : meanings)
        if (status == code) return text;
    // A status missing from the table still gets a description, since OpenAPI requires one for
    // each response. A new status in a row should get its line above.
    return "error";
}

// Turns one row into its OpenAPI operation: the success answer, then the listed and the derived
// errors, then body, parameters and security. For DELETE /api/contacts the row lists 404, 409 and
// 503; 401, 400 and 403 are added here, but not 413, as it has no request body.
json operation_json(const operation& op)
{
    json o = {{"summary", op.summary}, {"responses", json::object()}};
    o["responses"][std::to_string(op.success)] = {{"description", "done"}, {"content", content_of(op.answer)}};
    std::vector<std::string> errors = split(op.errors);
    // An open operation is answered without a session, so it has no 401 for a missing one. POST
    // /api/session is open and lists 401 itself, for a wrong password.
    if (!op.open) errors.push_back("401");
    // Whatever takes input can be given unusable input: a body, a variable in the path or a query
    // parameter. An operation with none of them gets no 400.
    if (op.request || std::string(op.path).find('{') != std::string::npos || *op.parameters) errors.push_back("400");
    // Only changes are checked for a foreign Origin, and here each method other than "get" counts
    // as a change, signing in included.
    if (std::string(op.method) != "get") errors.push_back("403");
    if (op.request) errors.push_back("413");
    // Each status is a key of an object, so one that is both listed and derived appears once, and
    // the order of the list has no effect on the result.
    for (const auto& status : errors)
        o["responses"][status] = {
            {"description", error_meaning(status)},
            {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/Error"}}}}}}}};
    // A body, where there is one, is always described as required; a row has no way to mark it
    // optional.
    if (op.request) o["requestBody"] = {{"required", true}, {"content", content_of(op.request)}};
    // Taken by value, because the mark is cut off the name below.
    for (std::string name : split(op.parameters)) {
        // "name!" becomes the required parameter "name", while "prefix" stays as it is and is
        // optional. The test for an empty name guards back(), which needs at least one character.
        bool required = !name.empty() && name.back() == '!';
        if (required) name.pop_back();
        // The type goes by the parameter's name alone, for all operations. A new numeric parameter
        // has to be added here, or it is described as a string.
        json type = name == "page" || name == "position" ? json{{"type", "integer"}} : json{{"type", "string"}};
        // "parameters" does not exist until the first push_back, which makes an array of the null
        // value. An operation without parameters therefore lacks the key altogether.
        o["parameters"].push_back({{"name", name}, {"in", "query"}, {"required", required}, {"schema", type}});
    }
    // Only a variable called exactly {id} is described, and as an integer. Another variable in a
    // path would need its own entry, since OpenAPI wants every path variable declared.
    if (std::string(op.path).find("{id}") != std::string::npos)
        o["parameters"].push_back(
            {{"name", "id"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "integer"}}}});
    // An empty list overrides the document's own security and means that no sign-in is needed.
    // Without the key, the operation would inherit the cookie or bearer requirement.
    if (op.open) o["security"] = json::array();
    return o;
}

// Puts the document together from the fixed head, the shared schemas and the table. The parts do
// not depend on each other's order, since references are plain text that the reader of the
// document resolves.
json build()
{
    // The two entries under "security" are separate objects in one array, which OpenAPI reads as
    // alternatives: a cookie or a bearer token is enough. Both names in a single object would
    // demand the two together.
    json doc = {{"openapi", "3.0.3"},
                {"info",
                 {{"title", "smsweb"},
                  {"version", SMSGW_VERSION},
                  {"description", "The SMS gateway's HTTP API (see tools/smsweb/API.md)"}}},
                {"paths", json::object()},
                {"security", json::array({{{"cookie", json::array()}}, {{"bearer", json::array()}}})}};
    // The keys "cookie" and "bearer" must match those in "security" above. The cookie's name is
    // written out here, apart from the session_cookie that session_routes.cpp sends, so the two
    // have to be changed together.
    doc["components"]["securitySchemes"] = {
        {"cookie", {{"type", "apiKey"}, {"in", "cookie"}, {"name", "smsweb_session"}}},
        {"bearer", {{"type", "http"}, {"scheme", "bearer"}}}};
    doc["components"]["schemas"] = json::parse(components);
    // Missing levels are created on first use. The four rows for /api/contacts thus end up under
    // one path, as get, post, put and delete.
    for (const auto& op : operations)
        doc["paths"][op.path][op.method] = operation_json(op);
    return doc;
}

} // namespace

// Builds the document on the first call and hands out the same object from then on. The reference
// stays valid until the program ends, and callers cannot change what it refers to.
const json& openapi_document()
{
    // The language makes this initialisation safe when several request threads arrive at once: one
    // builds and the others wait. If build() throws, the exception reaches the caller and the next
    // call tries again.
    static const json doc = build();
    return doc;
}
