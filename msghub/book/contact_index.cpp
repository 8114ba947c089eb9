// Owns the contact index (see contact_index.h).
#include "msghub/book/contact_index.h"

#include "msghub/book/groups.h"

#include <algorithm>
#include <new>

namespace {

void write_text(std::FILE* out, const std::string& text)
{
    if (out) std::fwrite(text.data(), 1, text.size(), out);
}

auto other_position(ab_node& node, std::string_view other)
{
    return std::lower_bound(node.contacts.begin(), node.contacts.end(), other,
                            [](const std::unique_ptr<ab_contact>& c, std::string_view o) { return c->other < o; });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ab_key_compare(ab_name_mode, text.substr(0, prefix.size()), prefix) == 0;
}

// Writes the records of positions start..start+9 of the matches; false once the page is full.
bool page_step(address_book& ab, const ab_contact& c, int start)
{
    int pos = ab.ab_list_position;
    if (pos >= start + 10) return false;
    if (pos >= start) write_text(ab.ab_out, ab_record(ab, c));
    ab.ab_list_position = pos + 1;
    return true;
}

int list_matching(address_book& ab, std::string_view wanted, bool by_number)
{
    int lines = 0;
    ab_walk(ab, [&](const ab_contact& c) {
        const std::string& name = ab_contact_name(ab, c);
        const std::string& number = ab_contact_number(ab, c);
        if ((by_number ? number : name) != wanted) return true;
        const std::string& first = by_number ? name : number;
        write_text(ab.ab_out, first + "^|^" + (by_number ? number : name) + "^|^" + c.description + "^|^\n");
        ++lines;
        return true;
    });
    ab.ab_list_written += lines;
    return lines;
}

} // namespace

ab_node* ab_insert(address_book& ab, std::string_view key, std::string_view other, std::string_view description)
{
    if (ab.ab_contact_count >= ab_max_contacts) {
        ab.ab_status = "Exceeded MAX Limit";
        return nullptr;
    }
    ab.ab_status = "SUCCESS";
    try {
        auto contact =
            std::make_unique<ab_contact>(ab_contact{std::string(key), std::string(other), std::string(description)});
        auto [it, fresh] = ab.index.try_emplace(std::string(key));
        ab_node& node = it->second;
        auto at = other_position(node, other);
        if (at != node.contacts.end() && (*at)->other == other) {
            ab.ab_status = "ERROR:Duplicates exits already";
            return nullptr;
        }
        try {
            node.contacts.insert(at, std::move(contact));
        } catch (const std::bad_alloc&) {
            if (fresh) ab.index.erase(it);
            throw;
        }
        ++ab.ab_contact_count;
        return &node;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ab_node* ab_find(address_book& ab, std::string_view key)
{
    auto it = ab.index.find(std::string(key));
    if (it == ab.index.end() || it->second.contacts.empty()) {
        ab.ab_status = "ERROR:Key Not Found";
        return nullptr;
    }
    ab.ab_status = "SUCCESS";
    return &it->second;
}

ab_contact* ab_find_other(ab_node* node, std::string_view other)
{
    if (!node) return nullptr;
    auto at = other_position(*node, other);
    return at != node->contacts.end() && (*at)->other == other ? at->get() : nullptr;
}

int ab_delete(address_book& ab, std::string_view name, std::string_view number)
{
    bool by_number = ab.ab_key_mode == ab_number_mode;
    std::string_view key = by_number ? number : name, other = by_number ? name : number;
    auto it = ab.index.find(std::string(key));
    ab_contact* c = it == ab.index.end() ? nullptr : ab_find_other(&it->second, other);
    if (!c) {
        ab.ab_status = "ERROR:Element Not Found";
        return 0;
    }
    groups_drop_contact(ab, c);
    auto& contacts = it->second.contacts;
    contacts.erase(other_position(it->second, other));
    --ab.ab_contact_count;
    if (contacts.empty()) ab.index.erase(it);
    return 1;
}

int ab_delete_key(address_book& ab, std::string_view key)
{
    auto it = ab.index.find(std::string(key));
    if (it == ab.index.end() || it->second.contacts.empty()) {
        ab.ab_status = "ERROR:Element Not Found";
        return 0;
    }
    for (const auto& c : it->second.contacts) {
        groups_drop_contact(ab, c.get());
        --ab.ab_contact_count;
    }
    ab.index.erase(it);
    return 1;
}

void ab_list_page(address_book& ab, int start)
{
    ab_walk(ab, [&](const ab_contact& c) { return page_step(ab, c, start); });
}

bool ab_list_prefix(address_book& ab, std::string_view text, int start)
{
    if (text.empty()) return false;
    // Keys that begin with the text form one run of the index, from its lower bound on.
    auto it = ab.index.lower_bound(std::string(text.substr(0, 1)));
    if (it == ab.index.end() || ab_key_compare(ab.ab_key_mode, it->first.substr(0, 1), text.substr(0, 1)) != 0)
        return false;
    for (it = ab.index.lower_bound(std::string(text)); it != ab.index.end(); ++it) {
        if (!starts_with_ignoring_case(it->first, text)) break;
        for (const auto& c : it->second.contacts) {
            if (ab.ab_list_position < start + 10)
                page_step(ab, *c, start);
            else if (start > 1)
                return true; // a later page stops after itself
            else
                ++ab.ab_list_position; // the first page counts every match
        }
    }
    return true;
}

int ab_list_by_number(address_book& ab, std::string_view number)
{
    return list_matching(ab, number, true);
}

int ab_list_by_name(address_book& ab, std::string_view name)
{
    return list_matching(ab, name, false);
}

void ab_clear(address_book& ab)
{
    for (auto& g : ab.groups)
        g->members.clear();
    ab.index.clear();
    ab.ab_contact_count = 0;
}

void ab_set_key_mode(address_book& ab, int mode)
{
    if (!ab.index.empty() || mode == ab.ab_key_mode) return;
    ab.ab_key_mode = mode;
    ab.index = ab_index(ab_key_less{mode});
}

std::string ab_record(const address_book& ab, const ab_contact& c)
{
    const std::string& name = ab_contact_name(ab, c);
    const std::string& number = ab_contact_number(ab, c);
    size_t length = name.size() + number.size() + c.description.size() + 12;
    return std::to_string(length) + "^|^" + name + "^|^" + number + "^|^" + c.description + "^|^";
}
