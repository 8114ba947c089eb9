// Feeds arbitrary input to the SMS codec's decoder, as hex digits and as raw octets, with both 7-bit
// character sets, and the TPDU located in "+CMT:" and "+CMGR:" answers. Nothing is sent.
#include "mlink/pdu_decode.h"
#include "mlink/sms_pdu.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

// What any decoded deliver must satisfy, and what a refused one must leave behind.
void check(sms_decode_result result, const sms_deliver& d)
{
    if (result != sms_decode_result::decoded) {
        require(d.text.empty() && d.ucs2.empty() && d.header.empty() && d.time_stamp.date.empty());
        return;
    }
    require(d.text_octets <= 140 && d.originator.value.size() <= 20);
    require(d.text.size() <= 160 && d.ucs2.size() <= 70);
    require(d.time_stamp.date.size() == 8 && d.time_stamp.time.size() == 8);
    require(d.concat.total == 0 || !d.header.empty());
}

std::string to_hex(std::string_view octets)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : octets) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    return hex;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (sevenbit_charset set : {sevenbit_charset::gsm_3gpp, sevenbit_charset::pccp437}) {
        sms_deliver as_hex, as_octets, from_octets_hex;
        check(sms_decode_deliver_hex(input, set, as_hex), as_hex);
        // The octets and their hex form are the same TPDU: both decode alike.
        sms_decode_result r1 = sms_decode_deliver(input, set, as_octets);
        sms_decode_result r2 = sms_decode_deliver_hex(to_hex(input), set, from_octets_hex);
        check(r1, as_octets);
        require(r1 == r2 && as_octets.text == from_octets_hex.text && as_octets.ucs2 == from_octets_hex.ucs2 &&
                as_octets.originator.value == from_octets_hex.originator.value);
    }
    std::string_view tpdu;
    int octets = 0;
    for (auto [prefix, comma] : {std::pair{"+CMT:", 1}, std::pair{"+CMGR:", 2}}) {
        if (pdu_locate_tpdu(input, prefix, comma, tpdu, octets) != 0) continue;
        require(tpdu.size() == static_cast<size_t>(octets) * 2);
        sms_deliver d;
        check(sms_decode_deliver_hex(tpdu, sevenbit_charset::gsm_3gpp, d), d);
    }
    return 0;
}
