// Owns the groups (see groups.h).
#include "msghub/book/groups.h"

#include "msghub/book/contact_index.h"

#include <algorithm>
#include <functional>
#include <new>

namespace {

// Zero from the name-mode comparison counts as equal, so "Staff" and "STAFF" are one group to
// every lookup here.
bool same_name(std::string_view a, std::string_view b)
{
    return ab_key_compare(ab_name_mode, a, b) == 0;
}

auto group_position(address_book& ab, std::string_view name)
{
    return std::find_if(ab.groups.begin(), ab.groups.end(), [&](const auto& g) { return same_name(g->name, name); });
}

// Where the contact stands or would stand in the member list.
std::vector<ab_contact*>::iterator member_place(const address_book& ab, ab_group& g, const ab_contact* c)
{
    // Trying the last member first makes an in-order append cheap. With members A, C, E, adding F
    // returns the end at once, D gives the place of E, and C gives C's own place, which callers
    // recognise by comparing pointers.
    int mode = ab.ab_key_mode;
    if (g.members.empty() || ab_contact_before(mode, *g.members.back(), *c)) return g.members.end();
    return std::lower_bound(g.members.begin(), g.members.end(), c, [mode](const ab_contact* m, const ab_contact* x) {
        return ab_contact_before(mode, *m, *x);
    });
}

// 1 added, 0 already there, -1 out of memory.
// Where the contact stands or would stand among the members ordered by address.
std::vector<const ab_contact*>::iterator address_place(ab_group& g, const ab_contact* c)
{
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise, and the binary search depends on one. Insertion, removal and the bulk load must
    // all use this same order.
    return std::lower_bound(g.by_address.begin(), g.by_address.end(), c, std::less<const ab_contact*>());
}

int place_member(address_book& ab, ab_group& g, ab_contact* c)
{
    auto at = member_place(ab, g, c);
    // Identity decides, not equal keys: only the very same contact object counts as already held,
    // and ab_changes then stays as it was.
    if (at != g.members.end() && *at == c) return 0;
    ++ab.ab_changes;
    try {
        at = g.members.insert(at, c);
        // The two lists must hold the same contacts. If the address list cannot grow, the member
        // just inserted is taken out again and the exception goes on to the outer handler. The
        // iterator was renewed from insert's result because the insertion may have moved the
        // storage.
        try {
            g.by_address.insert(address_place(g, c), c);
        } catch (const std::bad_alloc&) {
            g.members.erase(at);
            throw;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

// A deletion asks every group: the address test answers most of them without comparing keys. The
// full search stays for a list that was changed past the two (they would differ in size).
bool remove_member(address_book& ab, ab_group& g, const ab_contact* c)
{
    bool twins = g.by_address.size() == g.members.size();
    auto by_address = address_place(g, c);
    if (twins && (by_address == g.by_address.end() || *by_address != c)) return false;
    // This search places the contact by what it holds now, so a contact must leave its groups
    // before its key changes and before it is freed; otherwise the search could look in the wrong
    // place.
    auto at = member_place(ab, g, c);
    if (at == g.members.end() || *at != c) return false;
    g.members.erase(at);
    // The iterator is still valid because only the other vector was erased from. The test is
    // repeated because lists of different sizes can get this far without the address being
    // present.
    if (by_address != g.by_address.end() && *by_address == c) g.by_address.erase(by_address);
    ++ab.ab_changes;
    return true;
}

// The group goes in front of the first one whose name compares greater: with Alpha and Delta in
// the list, Beta lands before Delta, and Zeta at the end. Only the owning pointers shift in the
// vector, so ab_group addresses that callers hold stay valid.
void insert_in_name_order(address_book& ab, std::unique_ptr<ab_group> group)
{
    auto at = std::find_if(ab.groups.begin(), ab.groups.end(),
                           [&](const auto& g) { return ab_key_compare(ab_name_mode, g->name, group->name) > 0; });
    ab.groups.insert(at, std::move(group));
    ++ab.ab_changes;
}

int add_member(address_book& ab, ab_group* group, ab_contact* contact, const char* duplicate_text)
{
    // Success is assumed first and each refusal replaces the text. The contact is tested before
    // the group, so when both are missing the status speaks of the key.
    ab.ab_status = "SUCCESS";
    if (!contact) {
        ab.ab_status = "ERROR:Key Not Found";
        return 0;
    }
    if (!group) {
        ab.ab_status = "ERROR:Group name doesnot exist";
        return 0;
    }
    int added = place_member(ab, *group, contact);
    if (added == 0) ab.ab_status = duplicate_text;
    return added == 1 ? 1 : 0;
}

void write_text(std::FILE* out, const std::string& text)
{
    if (out) std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace

ab_group* group_add(address_book& ab, std::string_view name)
{
    if (ab_group_count(ab) >= ab_max_groups) return nullptr;
    // An empty name could be neither found nor deleted, and its empty line in the groups file would
    // shift the positions of every later group at the next load: refused like a taken name.
    if (name.empty() || group_position(ab, name) != ab.groups.end()) {
        ab.ab_status = "ERROR:Group Already exists with the name";
        return nullptr;
    }
    try {
        auto group = std::make_unique<ab_group>();
        group->name = name;
        // The address has to be taken before the move, which leaves the local owner empty.
        ab_group* made = group.get();
        insert_in_name_order(ab, std::move(group));
        return made;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ab_group* group_append(address_book& ab, std::string_view name)
{
    if (ab_group_count(ab) >= ab_max_groups) return nullptr;
    auto group = std::make_unique<ab_group>();
    group->name = name;
    ab.groups.push_back(std::move(group));
    ++ab.ab_changes;
    return ab.groups.back().get();
}

ab_group* group_find(address_book& ab, std::string_view name)
{
    auto it = name.empty() ? ab.groups.end() : group_position(ab, name);
    if (it == ab.groups.end()) {
        ab.ab_status = "ERROR:Search is Insucessfull";
        return nullptr;
    }
    ab.ab_status = "SUCCESS";
    return it->get();
}

int group_delete(address_book& ab, std::string_view name)
{
    if (ab.groups.empty()) {
        ab.ab_status = "ERROR:No elements are there in group";
        return 0;
    }
    auto it = name.empty() ? ab.groups.end() : group_position(ab, name);
    if (it == ab.groups.end()) {
        ab.ab_status = "ERROR:Element Not Found in the Group";
        return 0;
    }
    // Erasing the owner destroys the group, so pointers to it from earlier calls dangle from here
    // on. The contacts survive because the member lists hold plain pointers to them.
    ab.groups.erase(it);
    ++ab.ab_changes;
    ab.ab_status = "SUCCESS";
    return 1;
}

ab_group* group_rename(address_book& ab, std::string_view old_name, std::string_view new_name)
{
    auto it = old_name.empty() ? ab.groups.end() : group_position(ab, old_name);
    if (it == ab.groups.end()) {
        ab.ab_status = "ERROR:Search is Insucessfull";
        return nullptr;
    }
    if (new_name.empty() || group_position(ab, new_name) != ab.groups.end()) {
        ab.ab_status = "ERROR:Group Already exists with the name";
        return nullptr;
    }
    // The hook needs the stored spelling, from which old_name may differ in case, and the stored
    // name is overwritten below.
    std::string old_text = (*it)->name;
    // The group is moved out before its slot is erased, so the object keeps its address and
    // members, and the search for the new place no longer meets it in the list.
    std::unique_ptr<ab_group> group = std::move(*it);
    ab.groups.erase(it);
    group->name = new_name;
    ab_group* renamed = group.get();
    insert_in_name_order(ab, std::move(group));
    ab.ab_status = "SUCCESS";
    // The hook runs last, when the list is already in its new order and the status is set.
    if (ab.on_group_changed) ab.on_group_changed(old_text, renamed->name, false);
    return renamed;
}

int group_add_member(address_book& ab, std::string_view group_name, ab_contact* contact)
{
    ab_group* group = nullptr;
    // An unknown or empty name leaves the group null, and add_member turns that into the status
    // text, after its own test of the contact.
    auto it = group_name.empty() ? ab.groups.end() : group_position(ab, group_name);
    if (it != ab.groups.end()) group = it->get();
    return add_member(ab, group, contact, "ERROR:Contact is already in the group");
}

int group_insert_member(address_book& ab, ab_group* group, ab_contact* contact)
{
    return add_member(ab, group, contact, "ERROR:Contact is already in  the group");
}

int group_remove_member(address_book& ab, ab_group* group, ab_contact* contact)
{
    if (!group) {
        ab.ab_status = "ERROR:Group name doesnot exist";
        return 0;
    }
    // The null test comes first because remove_member reads the contact. A missing contact and one
    // that is not a member give the same text.
    if (!contact || !remove_member(ab, *group, contact)) {
        ab.ab_status = "ERROR:Key is not Present";
        return 0;
    }
    ab.ab_status = "SUCCESS";
    return 1;
}

int group_add_contact_by_key(address_book& ab, std::string_view group_name, std::string_view key)
{
    ab_node* node = ab_find(ab, key);
    if (!node) return -1;
    // The return value speaks only of the key: an unknown group or a contact already held still
    // gives 0 and shows only in ab_status.
    group_add_member(ab, group_name, node->contacts.front().get());
    return 0;
}

void group_add_all_contacts(address_book& ab, ab_group* group)
{
    if (!group) return;
    // Contacts already held count as success, so the callback answers false only when memory runs
    // out. The cast is needed because the walk hands out const contacts while member lists store
    // mutable pointers.
    ab_walk(ab, [&](const ab_contact& c) { return place_member(ab, *group, const_cast<ab_contact*>(&c)) >= 0; });
}

int group_append_member(address_book& ab, ab_group* group, ab_contact* contact)
{
    if (!group || !contact) return 0;
    return place_member(ab, *group, contact) == 1 ? 1 : 0;
}

// The quick path takes the order and uniqueness of the given list on trust and checks neither, so
// the caller must supply it in walk order without repeats.
void group_append_members(address_book& ab, ab_group& group, std::vector<ab_contact*> members)
{
    if (!group.members.empty()) {
        for (ab_contact* c : members)
            group_append_member(ab, &group, c);
        return;
    }
    if (members.empty()) return;
    try {
        // The copy is the step that can run out of memory, and it comes before the group is
        // touched; the moves after it cannot fail, so both lists change together. Members at
        // addresses 30, 10, 20 keep that order in members and become 10, 20, 30 in by_address. The
        // whole batch counts as one change.
        std::vector<const ab_contact*> by_address(members.begin(), members.end());
        std::sort(by_address.begin(), by_address.end(), std::less<const ab_contact*>());
        group.by_address = std::move(by_address);
        group.members = std::move(members);
        ++ab.ab_changes;
    } catch (const std::bad_alloc&) {
        // The group stays without members, as a member that cannot be added stays out.
    }
}

void groups_drop_contact(address_book& ab, const ab_contact* contact)
{
    for (auto& g : ab.groups)
        remove_member(ab, *g, contact);
}

void groups_replace_contact(address_book& ab, const ab_contact* old_contact, ab_contact* new_contact)
{
    // The new contact enters only groups that gave up the old one, at a place found from its own
    // key, so it may land elsewhere in the list. Both contacts must still exist during the call.
    for (auto& g : ab.groups)
        if (remove_member(ab, *g, old_contact)) place_member(ab, *g, new_contact);
}

void group_list_names(address_book& ab, int start)
{
    // Integer division finds the end of the block: start 7 gives 10, so names 7 to 10 are written,
    // while start 10 gives 20.
    int end = (start / 10) * 10 + 10;
    for (int pos = 1; pos <= ab_group_count(ab) && pos <= end; ++pos)
        if (pos >= start) write_text(ab.ab_out, ab.groups[pos - 1]->name + "\n");
}

void group_list_members(address_book& ab, const ab_group* group, int start)
{
    if (!group) return;
    // Positions count from 1, and the lower bound keeps the index from going negative. With 14
    // members, start 11 writes members 11 to 14.
    for (int pos = std::max(start, 1); pos < start + 10 && pos <= group->member_count(); ++pos)
        write_text(ab.ab_out, ab_record(ab, *group->members[pos - 1]));
}

void groups_clear(address_book& ab)
{
    // Clearing a book without groups is not counted as a change.
    if (!ab.groups.empty()) ++ab.ab_changes;
    ab.groups.clear();
}
