// Feeds arbitrary groups and contacts files through the address book's loader, then checks that the
// book keeps its rules (members in walk order, each once) and that saving and loading it again gives
// the same contacts, descriptions and memberships. The first byte picks the key mode; a zero byte
// separates the groups file from the contacts file.
#include "msghub/book/address_book_files.h"
#include "msghub/book/contact_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> snapshot(const address_book& ab)
{
    std::vector<std::string> out;
    ab_walk(ab, [&](const ab_contact& c) {
        out.push_back(c.key + '\x01' + c.other + '\x01' + c.description);
        return true;
    });
    for (const auto& g : ab.groups) {
        out.push_back("group " + g->name);
        for (const ab_contact* m : g->members)
            out.push_back(m->key + '\x01' + m->other);
    }
    return out;
}

void check_members(const address_book& ab)
{
    for (const auto& g : ab.groups)
        for (size_t i = 1; i < g->members.size(); ++i)
            if (!ab_contact_before(ab.ab_key_mode, *g->members[i - 1], *g->members[i])) __builtin_trap();
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t zero = input.find('\0');
    std::string_view groups = zero == std::string_view::npos ? std::string_view() : input.substr(0, zero);
    std::string_view contacts = zero == std::string_view::npos ? input : input.substr(zero + 1);

    address_book first;
    ab_set_key_mode(first, data[0] & 1);
    ab_load_groups_text(first, groups);
    int loaded = ab_load_contacts_text(first, contacts);
    if (loaded != first.ab_contact_count) __builtin_trap();
    check_members(first);

    std::string group_text;
    for (const auto& g : first.groups)
        group_text += g->name + "\n";
    address_book second;
    ab_set_key_mode(second, data[0] & 1);
    ab_load_groups_text(second, group_text);
    ab_load_contacts_text(second, joined(ab_contact_lines(first, false)));
    if (snapshot(first) != snapshot(second)) __builtin_trap();
    return 0;
}
