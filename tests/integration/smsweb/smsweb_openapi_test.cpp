// The API's own description: served without a session, valid OpenAPI by an outside validator
// (swagger-cli, which scripts/install-deps installs), and naming every route the server registers with
// a schema for each body.
#include "support/child_process.h"
#include "support/temp_root.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <unistd.h>

using nlohmann::json;

namespace {

std::string program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = std::min(dirs.find(':', at), dirs.size());
        std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

// "/api/messages/(\d+)" as OpenAPI writes it: "/api/messages/{id}".
std::string openapi_path(std::string pattern)
{
    size_t group = pattern.find(R"((\d+))");
    if (group != std::string::npos) pattern.replace(group, 5, "{id}");
    return pattern;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(SmswebOpenapi, IsValidServedWithoutASessionAndNamesEveryRoute)
{
    temp_root root;
    web_runner web;
    auto r = web.client()->Get("/api/openapi.json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << "the description holds no secret";
    json doc = json::parse(r->body);

    std::string validator = program_on_path("swagger-cli");
    ASSERT_NE(validator, "") << "swagger-cli is missing: scripts/install-deps installs it";
    root.write_file("/openapi.json", r->body);
    child_process check;
    std::string out = root.dir() + "/validator.out";
    ASSERT_TRUE(check.start(validator, {"validate", root.path("/openapi.json")}, out));
    EXPECT_EQ(check.wait_exit(120), 0) << read_whole_file(out);

    std::set<std::pair<std::string, std::string>> registered, described;
    for (const api_route& route : web.state().routes)
        registered.insert({openapi_path(route.pattern), lower(route.method)});
    for (const auto& [path, methods] : doc["paths"].items())
        for (const auto& [method, op] : methods.items()) {
            described.insert({path, method});
            SCOPED_TRACE(method + " " + path);
            // Every body has a schema of its own: none is a bare object answered "done" alone.
            bool answered_with_schema = false;
            for (const auto& [status, response] : op["responses"].items()) {
                ASSERT_TRUE(response.contains("content")) << status;
                for (const auto& [type, media] : response["content"].items())
                    answered_with_schema = answered_with_schema || media["schema"].contains("$ref") ||
                                           media["schema"].contains("properties") || type != "application/json" ||
                                           path == "/api/openapi.json";
            }
            EXPECT_TRUE(answered_with_schema);
            if (op.contains("requestBody")) {
                for (const auto& [type, media] : op["requestBody"]["content"].items()) {
                    EXPECT_TRUE(type != "application/json" || media["schema"].contains("$ref") ||
                                media["schema"].contains("properties"));
                }
            }
        }
    EXPECT_FALSE(registered.empty());
    for (const auto& route : registered)
        EXPECT_EQ(described.count(route), 1u) << route.second << " " << route.first << " is not described";
    for (const auto& op : described)
        EXPECT_EQ(registered.count(op), 1u) << op.second << " " << op.first << " is described but not served";
}
