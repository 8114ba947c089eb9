// Feeds arbitrary bytes through both request-file readers. The first byte picks the form (even: the
// front end's text form, odd: the binary form). Whatever a reader accepts must survive the binary
// form unchanged.
#include "msghub/jobs/request_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool same(const send_request& a, const send_request& b)
{
    return a.user == b.user && a.enctype == b.enctype && a.text == b.text && a.number == b.number && a.name == b.name &&
           a.group == b.group;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    request_parse parsed = data[0] % 2 == 0 ? read_request_text(bytes) : read_request_binary(bytes);
    if (parsed.error != request_error::none) return 0;
    const send_request& r = parsed.request;
    if (r.user.size() > request_user_max || r.text.size() > bytes.size()) __builtin_trap();
    request_parse back = read_request_binary(request_binary_bytes(r));
    if (back.error != request_error::none || !same(back.request, r)) __builtin_trap();
    return 0;
}
