// Owns the message memories (see sms_store.h).
#include "sms_store.h"

// Keeps messages in fixed arrays of optional slots that callers number from 1, so index 1 is
// slots[0] and 0 is left to mean full. Storing fills the first empty slot, so freed numbers are
// used again.
int sms_memory::used() const
{
    int n = 0;
    for (const auto& s : slots)
        if (s) ++n;
    return n;
}

int sms_memory::store(const stored_sms& sms)
{
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) {
            slots[i] = sms;
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Points into the slot itself, so changes made through it alter the stored message.
stored_sms* sms_memory::at(int index)
{
    if (index < 1 || index > sms_memory_slots) return nullptr;
    auto& slot = slots[static_cast<size_t>(index - 1)];
    return slot ? &*slot : nullptr;
}

sms_memory* sms_store::find(std::string_view name)
{
    if (name == "SM") return &sm;
    if (name == "ME") return &me;
    return nullptr;
}

namespace {
// Indexed by the enum's value, so the order must match sms_status.
const char* const status_texts[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"};
}

const char* sms_status_text(sms_status status)
{
    return status_texts[static_cast<int>(status)];
}

std::optional<sms_status> sms_status_from_text(std::string_view text)
{
    for (int i = 0; i < 4; ++i)
        if (text == status_texts[i]) return static_cast<sms_status>(i);
    return std::nullopt;
}
