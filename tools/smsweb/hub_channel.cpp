// Owns the exchange with msghub (see hub_channel.h).
#include "tools/smsweb/hub_channel.h"

bool with_hub(hub_channel& hub, const std::function<void(const frontend_asker& ask)>& work, double timeout)
{
    bool answered = true;
    double seconds = timeout > 0 ? timeout : hub.timeout;
    std::lock_guard held(hub.lock);
    work([&](std::string_view body) {
        // After one exchange went unanswered the rest are not tried: msghub is not there.
        if (!answered) return exchange_result{exchange_status::timed_out, "", "msghub does not answer"};
        exchange_result r = frontend_request(body, seconds);
        if (r.status != exchange_status::replied) answered = false;
        return r;
    });
    return answered;
}
