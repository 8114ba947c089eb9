// Feeds arbitrary modem output through the PDU side of reception: locating the TPDU of "+CMT:" and
// "+CMGR:" answers and decoding it, plus the input decoded as a bare TPDU. Nothing is sent.
#include "mlink/pdu_decode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A decoded message always fits the record; anything else leaves the message empty.
void decode_and_check(std::string_view tpdu)
{
    received_message message;
    int result = pdu_decode_deliver(tpdu, message);
    bool fits = message.text.size() <= received_text_max && message.number.size() <= received_number_max;
    bool empty = message.text.empty() && message.number.empty() && message.date.empty();
    if (!fits || (result != pdu_decoded && !empty)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    decode_and_check(text);
    std::string_view tpdu;
    int octets = 0;
    if (pdu_locate_tpdu(text, "+CMT:", 1, tpdu, octets) == 0) decode_and_check(tpdu);
    if (pdu_locate_tpdu(text, "+CMGR:", 2, tpdu, octets) == 0) decode_and_check(tpdu);
    return 0;
}
