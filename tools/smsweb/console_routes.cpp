// Owns the console's three files and /api/openapi.json.
// May call: tools/smsweb (api_routes, console_files, openapi, http_replies).
#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/route_registrar.h"
#include "tools/smsweb/console_files.h"
#include "tools/smsweb/openapi.h"

// Registers the GET handlers for the console's page, script and style sheet, and for the API
// description, which is fetched anew for each request.
void add_console_routes(httplib::Server& server, web_state& state)
{
    route_registrar routes(server, state.routes);
    // One handler serves all three and looks the file up by the request's path, so a path added
    // here alone answers 404 until find_console_file knows it too.
    for (const char* path : {"/", "/app.js", "/app.css"})
        routes.Get(path, [](const httplib::Request& req, httplib::Response& res) {
            auto file = find_console_file(req.path);
            if (!file) return error_reply(res, 404, "not found");
            res.set_content(std::string(file->content), file->content_type);
        });
    routes.Get("/api/openapi.json",
               [](const httplib::Request&, httplib::Response& res) { json_reply(res, 200, openapi_document()); });
}
