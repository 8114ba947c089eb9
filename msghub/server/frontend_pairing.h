// Owns the pairing of the front end's two datagrams: each sender's length waits for the body from the
// same address, so that clients that interleave their requests each get their own body served and
// their own reply; a length whose body does not come in time expires alone.
// May call: msghub/server/datagrams (the length and body formats), the C++ library. No sockets.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The time a length waits for its body, in seconds of the scaled clock.
inline constexpr double frontend_body_wait = 2;
// More senders waiting at once than any front end has: the oldest gives way to a new one.
inline constexpr size_t frontend_waiting_max = 256;

// The lengths that wait, by the sender's address (its sockaddr bytes).
struct frontend_pairs {
    struct waiting {
        size_t length = 0;
        double deadline = 0;
    };
    std::map<std::string, waiting> by_sender;
};

// What one datagram from a sender is.
struct frontend_datagram {
    enum class kind {
        length_taken, // a valid length: it now waits for its body
        bad_length,   // no body waits for this sender and the datagram is no valid length
        body,         // the body of this sender's waiting length, cut to that length
    } what = kind::bad_length;
    std::string body;
    // A length that gave way to this one (the table was full): its sender is answered as expired.
    std::optional<std::string> displaced;
};
frontend_datagram take_frontend_datagram(frontend_pairs& pairs, const std::string& sender, std::string_view datagram,
                                         double now);

// The senders whose length has waited past its deadline, removed from the table.
std::vector<std::string> expire_frontend_lengths(frontend_pairs& pairs, double now);

// The earliest deadline of a waiting length; none when no length waits.
std::optional<double> next_frontend_deadline(const frontend_pairs& pairs);
