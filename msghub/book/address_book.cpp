// Owns the key comparison and the small accessors of the address book's records (see address_book.h).
#include "msghub/book/address_book.h"

// Orders contacts for the index and resolves which stored field is the name or the number, both
// according to the key mode. Keys are compared byte by byte after folding, and the walk order
// falls back on the other field when keys tie.
int ab_key_compare(int mode, std::string_view a, std::string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = ab_fold_char(mode, a[i]), y = ab_fold_char(mode, b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // The shared length matched, so length decides: "Ann" against "Anna" gives -1, while "Bob" and
    // "bob" give 0 in name mode.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int ab_group_count(const address_book& ab)
{
    return static_cast<int>(ab.groups.size());
}

const std::string& ab_contact_name(const address_book& ab, const ab_contact& c)
{
    return ab.ab_key_mode == ab_number_mode ? c.other : c.key;
}

const std::string& ab_contact_number(const address_book& ab, const ab_contact& c)
{
    return ab.ab_key_mode == ab_number_mode ? c.key : c.other;
}

bool ab_contact_before(int mode, const ab_contact& a, const ab_contact& b)
{
    int k = ab_key_compare(mode, a.key, b.key);
    // Keys differing only in ASCII case tie in name mode, so the numbers decide; two identical
    // contacts give false both ways, as a strict ordering requires.
    if (k != 0) return k < 0;
    return a.other < b.other;
}
