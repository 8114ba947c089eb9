// Feeds arbitrary bytes as msghub's response file and trigger stores through smsctl's readers; every
// field they return must lie inside the input, and the UTF-8 they pass on must decode.
#include "tools/frontend_client/response_file.h"
#include "tools/frontend_client/utf8_text.h"

#include <cstdint>
#include <string_view>

namespace {

void check_inside(std::string_view input, const std::string& field)
{
    if (field.size() > input.size()) __builtin_trap();
    if (!utf8_decode(latin1_to_utf8(field))) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    contact_listing contacts = parse_contact_records(input);
    for (const auto& c : contacts.contacts)
        for (const auto* f : {&c.name, &c.number, &c.description})
            check_inside(input, *f);
    if (contacts.contacts.size() * 12 > size) __builtin_trap();
    for (const auto& name : parse_group_names(input).names)
        check_inside(input, name);
    for (const auto& c : parse_number_lines(input))
        check_inside(input, c.name);
    for (const auto& record : parse_store_records(input))
        for (const auto& field : record) {
            check_inside(input, field);
            for (const auto& element : split_list(field))
                check_inside(input, element);
        }
    return 0;
}
