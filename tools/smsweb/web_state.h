// Owns the process-wide state of smsweb, in one place: the way to msghub, the sessions, the sign-in
// lock-out, the settings as last read, the status snapshot and the routes registered. Every request
// thread shares it; each part has its own lock.
// May call: tools/smsweb (access_control, gateway_status, hub_channel, route_registrar).
#pragma once

#include "tools/smsweb/access_control.h"
#include "tools/smsweb/gateway_status.h"
#include "tools/smsweb/hub_channel.h"
#include "tools/smsweb/route_registrar.h"

#include <mutex>
#include <vector>

struct web_state {
    hub_channel hub;
    session_table sessions;
    login_guard logins;
    config_cache config;
    status_snapshot status;
    // A password check takes libsodium's interactive memory limit; one at a time keeps a burst of
    // sign-ins from taking that many times over, and lets each be counted and settled in turn.
    std::mutex password_check;
    // Every route the server registered (written while the server is made, read-only after).
    std::vector<api_route> routes;
};
