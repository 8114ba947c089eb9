// Owns the exchange with msghub (see hub_channel.h).
#include "tools/smsweb/hub_channel.h"

bool reads_response_file(std::string_view body)
{
    return body.substr(0, 8) == "get-sms ";
}

namespace {

bool run_with_hub(hub_channel& hub, const std::function<void(const frontend_asker& ask)>& work, double timeout,
                  bool whole)
{
    bool answered = true;
    double seconds = timeout > 0 ? timeout : hub.timeout;
    // Held after a query until the caller asks again or its work ends: by then it has read the file.
    std::unique_lock<std::mutex> files(hub.response_file, std::defer_lock);
    if (whole) files.lock();
    std::unique_lock<std::mutex> query(hub.response_file, std::defer_lock);
    work([&](std::string_view body) {
        if (query.owns_lock()) query.unlock();
        // After one exchange went unanswered the rest are not tried: msghub is not there.
        if (!answered) return exchange_result{exchange_status::timed_out, "", "msghub does not answer"};
        if (!whole && reads_response_file(body)) query.lock();
        std::unique_lock<std::mutex> one(hub.exchange, std::defer_lock);
        if (!hub.parallel_exchanges) one.lock();
        exchange_result r = frontend_request(body, seconds);
        if (r.status != exchange_status::replied) answered = false;
        return r;
    });
    return answered;
}

} // namespace

bool with_hub(hub_channel& hub, const std::function<void(const frontend_asker& ask)>& work, double timeout)
{
    return run_with_hub(hub, work, timeout, false);
}

bool with_hub_and_files(hub_channel& hub, const std::function<void(const frontend_asker& ask)>& work, double timeout)
{
    return run_with_hub(hub, work, timeout, true);
}
