// Owns the recipient set (see recipient_set.h).
#include "msghub/book/recipient_set.h"

#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include "common/instance.h"
#include "common/log.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

constexpr size_t number_record = 51;
constexpr size_t file_line_limit = 50;

void add_group_members(address_book& ab, recipient_set& set, const ab_group& g)
{
    for (const ab_contact* c : g.members) {
        if (set.recipient_count >= ab_max_contacts) return;
        recipient_set_add(set, ab_contact_number(ab, *c), false);
    }
}

} // namespace

bool recipient_set_add(recipient_set& set, std::string_view number, bool unlimited)
{
    if (number.empty()) return false;
    if (!unlimited && set.recipient_count >= ab_max_contacts) return false;
    if (!set.numbers.emplace(number).second) return false;
    ++set.recipient_count;
    return true;
}

void recipient_set_add_key(address_book& ab, recipient_set& set, std::string_view key)
{
    ab_node* node = ab_find(ab, key);
    if (!node) return;
    for (const auto& c : node->contacts)
        recipient_set_add(set, ab_contact_number(ab, *c), false);
}

void recipient_set_add_group(address_book& ab, recipient_set& set, std::string_view group_name)
{
    ab_group* g = group_find(ab, group_name);
    if (g) add_group_members(ab, set, *g);
}

void recipient_set_add_all_groups(address_book& ab, recipient_set& set)
{
    for (const auto& g : ab.groups)
        add_group_members(ab, set, *g);
}

void recipient_set_add_all(address_book& ab, recipient_set& set)
{
    ab_walk(ab, [&](const ab_contact& c) {
        recipient_set_add(set, ab_contact_number(ab, c), false);
        return true;
    });
}

void recipient_set_add_file(recipient_set& set, const std::string& path)
{
    std::string real = instance_path(path);
    std::ifstream in(real);
    if (!in) {
        DLOG(3, "Error opening number file: [%s]", path.c_str());
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        recipient_set_add(set, std::string_view(line).substr(0, file_line_limit), true);
    }
    unlink(real.c_str());
}

int recipient_set_write(const recipient_set& set, std::FILE* out)
{
    int written = 0;
    for (const std::string& number : set.numbers) {
        char record[number_record] = {};
        std::memcpy(record, number.data(), std::min(number.size(), number_record - 1));
        if (std::fwrite(record, 1, number_record, out) != number_record) break;
        ++written;
    }
    return written;
}

void recipient_set_free(recipient_set& set)
{
    set.numbers.clear();
    set.recipient_count = 0;
}
