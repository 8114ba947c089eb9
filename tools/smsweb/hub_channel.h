// Owns smsweb's way to msghub: one front-end exchange at a time, since msghub answers every query
// through its single response file, and whether every exchange of an API request got its reply.
// May call: tools/frontend_client (frontend_exchange).
#pragma once

#include "tools/frontend_client/frontend_exchange.h"

#include <functional>
#include <mutex>

struct hub_channel {
    std::mutex lock;     // held for the whole of an API request's work with msghub
    double timeout = 10; // seconds of the scaled clock per exchange
};

// Runs `work` with the channel held, giving it the asker to use. False when an exchange got no reply
// (msghub not answering); the work should then stop, and the request is answered 503.
bool with_hub(hub_channel& hub, const std::function<void(const frontend_asker& ask)>& work, double timeout = 0);
