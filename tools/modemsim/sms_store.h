// Owns the two message memories of the simulated modem, the SIM ("SM") and the modem's own ("ME"), each a
// fixed number of numbered slots holding a PDU and its status. May call: the C++ library only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class sms_status { rec_unread = 0, rec_read = 1, sto_unsent = 2, sto_sent = 3 };

struct stored_sms {
    sms_status status = sms_status::rec_unread;
    std::string pdu; // hex, service-centre part first
};

constexpr int sms_memory_slots = 20;

struct sms_memory {
    std::string name; // "SM" or "ME"
    std::array<std::optional<stored_sms>, sms_memory_slots> slots;

    int used() const;
    // The lowest free index (1-based), or 0 when full.
    int store(const stored_sms& sms);
    stored_sms* at(int index); // none for an empty or out-of-range slot
};

struct sms_store {
    sms_memory sm{"SM", {}};
    sms_memory me{"ME", {}};
    sms_memory* find(std::string_view name); // none for another name
};

// "REC UNREAD" ... "STO SENT"; and back, none for an unknown text.
const char* sms_status_text(sms_status status);
std::optional<sms_status> sms_status_from_text(std::string_view text);
