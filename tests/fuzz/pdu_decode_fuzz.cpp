// Feeds arbitrary modem output through the PDU side of reception: locating the TPDU of "+CMT:" and
// "+CMGR:" answers and decoding it, plus the input decoded as a bare TPDU. Nothing is sent.
#include "mlink/pdu_decode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    received_message message;
    pdu_decode_deliver(text, message);

    std::string_view tpdu;
    int octets = 0;
    if (pdu_locate_tpdu(text, "+CMT:", 1, tpdu, octets) == 0) pdu_decode_deliver(tpdu, message);
    if (pdu_locate_tpdu(text, "+CMGR:", 2, tpdu, octets) == 0) pdu_decode_deliver(tpdu, message);
    if (message.text.size() > received_text_max || message.number.size() > received_number_max) __builtin_trap();
    return 0;
}
