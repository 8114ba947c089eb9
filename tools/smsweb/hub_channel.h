// Owns smsweb's way to msghub: which exchanges may run side by side, and whether every exchange of an
// API request got its reply. msghub answers every query ("get-sms") through its single response file,
// so a query holds the response-file lock from its exchange until its caller has read the file (the
// next exchange of the same request, or the request's end); other exchanges need no file.
// May call: tools/frontend_client (frontend_exchange).
#pragma once

#include "tools/frontend_client/frontend_exchange.h"

#include <functional>
#include <mutex>

struct hub_channel {
    std::mutex response_file; // a query's exchange and the read of its answer
    std::mutex exchange;      // one exchange at a time, while `parallel_exchanges` is off
    // msghub pairs a request's length and body by the sender's address, and every exchange has a socket
    // of its own, so exchanges may run side by side; only the queries wait for each other (the one
    // response file). Off: every exchange waits for the one before (for an msghub that does not pair).
    bool parallel_exchanges = true;
    double timeout = 10; // seconds of the scaled clock per exchange
};

// Runs `work` with an asker that takes the locks each exchange needs. False when an exchange got no
// reply (msghub not answering); the work should then stop, and the request is answered 503.
bool with_hub(hub_channel& hub, const std::function<void(const frontend_asker& ask)>& work, double timeout = 0);

// The same for work that shares files with msghub beyond the response file (the import's upload, the
// export): the response-file lock is held for the whole of it.
bool with_hub_and_files(hub_channel& hub, const std::function<void(const frontend_asker& ask)>& work,
                        double timeout = 0);

// Whether msghub answers the request through its response file.
bool reads_response_file(std::string_view body);
