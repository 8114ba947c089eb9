// Owns a change of a group's members (see member_change.h).
#include "tools/frontend_client/member_change.h"

#include <algorithm>

namespace {

// Folds only A to Z, so "Ann" and "ANN" with one number match while bytes above 127 must be
// identical. The size test comes first because std::equal is given no end for the asked name and
// would read past a shorter one.
bool same_member(const contact_entry& listed, const contact_key& asked)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return listed.number == asked.number && listed.name.size() == asked.name.size() &&
           std::equal(listed.name.begin(), listed.name.end(), asked.name.begin(),
                      [&](char x, char y) { return fold(x) == fold(y); });
}

bool holds(const contact_pages& members, const contact_key& asked)
{
    return std::any_of(members.contacts.begin(), members.contacts.end(),
                       [&](const contact_entry& c) { return same_member(c, asked); });
}

} // namespace

// Lists the group, sends the change and lists again. Each early return leaves `complete` false and
// the three result lists empty.
member_change change_group_members(const frontend_asker& ask, bool add, const std::string& group,
                                   const std::vector<contact_key>& members)
{
    member_change out;
    contact_pages before = list_group_members(ask, group);
    if (!before.complete) {
        // A group that does not exist ends its listing with "SUCCESS" and nothing listed.
        out.no_group = before.last.answered() && before.last.reply() == "SUCCESS";
        out.last = before.last;
        return out;
    }
    out.exchange = ask(group_members_command(add, group, members));
    // Only a missing reply stops here. A refusal still leads to the second listing, since some
    // members may have been changed.
    if (out.exchange.status != exchange_status::replied) {
        out.last.exchange = out.exchange;
        return out;
    }
    contact_pages after = list_group_members(ask, group);
    if (!after.complete) {
        out.last = after.last;
        return out;
    }
    for (const auto& m : members) {
        // Join: absent before and present after is `changed`. Leave: present before and absent
        // after is `changed`. A member asked for twice is reported twice.
        bool was = holds(before, m), is = holds(after, m);
        if (add)
            (was ? out.unchanged : is ? out.changed : out.not_found).push_back(m);
        else
            (!was ? out.not_found : is ? out.unchanged : out.changed).push_back(m);
    }
    out.complete = true;
    return out;
}
