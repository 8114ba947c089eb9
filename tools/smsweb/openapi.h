// Owns the OpenAPI 3.0 description of smsweb's API that GET /api/openapi.json serves.
// May call: nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>

const nlohmann::json& openapi_document();
