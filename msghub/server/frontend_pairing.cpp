// Owns the pairing of the front end's length and body datagrams (see frontend_pairing.h).
#include "msghub/server/frontend_pairing.h"

#include "msghub/server/datagrams.h"

#include <algorithm>

// Pairs a length with the body that follows from the same sender, using a table keyed by that
// sender. A waiting entry makes the sender's next datagram a body whatever it holds; otherwise it
// must parse as a length. Expiry and the earliest deadline work on the same table, with the caller
// supplying the time.
frontend_datagram take_frontend_datagram(frontend_pairs& pairs, const std::string& sender, std::string_view datagram,
                                         double now)
{
    frontend_datagram d;
    auto it = pairs.by_sender.find(sender);
    if (it != pairs.by_sender.end()) {
        d.what = frontend_datagram::kind::body;
        // The text ends at a NUL, as the body buffer holds it.
        d.body = std::string(frontend_body(datagram, it->second.length)).c_str();
        pairs.by_sender.erase(it);
        return d;
    }
    std::optional<size_t> length = parse_frontend_length(datagram);
    // Nothing is stored here, and the kind keeps its default, bad_length.
    if (!length) return d;
    // Every wait is equally long, so the smallest deadline belongs to the oldest length.
    if (pairs.by_sender.size() >= frontend_waiting_max) {
        auto oldest =
            std::min_element(pairs.by_sender.begin(), pairs.by_sender.end(),
                             [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; });
        d.displaced = oldest->first;
        pairs.by_sender.erase(oldest);
    }
    // A length taken at 10.0 expires at 12.0.
    pairs.by_sender[sender] = {*length, now + frontend_body_wait};
    d.what = frontend_datagram::kind::length_taken;
    return d;
}

std::vector<std::string> expire_frontend_lengths(frontend_pairs& pairs, double now)
{
    std::vector<std::string> expired;
    for (auto it = pairs.by_sender.begin(); it != pairs.by_sender.end();) {
        // A deadline equal to now counts as past, so a caller waking exactly at the earliest
        // deadline does expire that entry.
        if (it->second.deadline <= now) {
            expired.push_back(it->first);
            it = pairs.by_sender.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

std::optional<double> next_frontend_deadline(const frontend_pairs& pairs)
{
    std::optional<double> earliest;
    for (const auto& [sender, w] : pairs.by_sender)
        if (!earliest || w.deadline < *earliest) earliest = w.deadline;
    return earliest;
}
