// Owns /var/config/smsweb.conf, smsweb's own settings: the password hash ("password=<pwhash string>")
// and the digests of the API tokens ("token=<name>:<hex digest>", one line each). The file holds
// secrets' hashes only and is written with mode 0600 through a temporary file renamed over it.
// May call: common/instance, common/fd_io, tools/smsweb/credentials, POSIX file calls.
#pragma once

#include "tools/smsweb/credentials.h"

#include <optional>
#include <string>
#include <vector>

constexpr const char* web_config_path = "/var/config/smsweb.conf";

struct named_token {
    std::string name;
    token_digest digest{};
};

struct web_config {
    std::string password_hash; // "" when no password is set
    std::vector<named_token> tokens;
};

// The settings; a missing file is an empty configuration. Unknown and malformed lines are skipped.
web_config read_web_config();

// Writes the whole file; "" when done, else why not.
std::string write_web_config(const web_config& config);

// Token names: 1 to 64 letters, digits, '.', '_' or '-'.
bool valid_token_name(const std::string& name);
