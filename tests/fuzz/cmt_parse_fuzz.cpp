// Feeds arbitrary modem output through the text-mode parsers of "+CMT:" and of AT+CMGR answers. The
// first byte picks the modem settings (hex character set, requested set, plus mapping). Nothing is sent.
#include "mlink/receive_direct.h"
#include "mlink/receive_stored.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int settings = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    cmt_context cmt{static_cast<te_charset>(settings & 3), (settings >> 2) & 3, (settings & 0x10) ? 32 : -1};
    received_message message;
    cmt_parse_text(text, cmt, message);
    if (message.text.size() > received_text_max || message.number.size() > received_number_max) __builtin_trap();

    cmgr_parse_text(text, cmgr_context{cmt.modem_charset, cmt.charset_requested}, message);
    if (message.text.size() > received_text_max || message.number.size() > received_number_max) __builtin_trap();
    return 0;
}
