// Owns the small helpers of the address book's tests: capturing what a listing writes to ab_out and
// reading a book back as plain texts. May call: msghub/book, the C library.
#pragma once

#include "msghub/book/address_book.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Points ab_out at memory for the life of the object.
class captured_output {
  public:
    explicit captured_output(address_book& ab) : f_(open_memstream(&buf_, &len_)) { ab.ab_out = f_; }
    ~captured_output()
    {
        std::fclose(f_);
        std::free(buf_);
    }
    std::string text()
    {
        std::fflush(f_);
        return std::string(buf_, len_);
    }

  private:
    char* buf_ = nullptr;
    size_t len_ = 0;
    std::FILE* f_;
};

// "name|number" of a contact whatever the key mode.
inline std::string pair_of(const address_book& ab, const ab_contact& c)
{
    return ab_contact_name(ab, c) + "|" + ab_contact_number(ab, c);
}

// Every contact in walk order.
inline std::vector<std::string> walk_pairs(const address_book& ab)
{
    std::vector<std::string> out;
    ab_walk(ab, [&](const ab_contact& c) {
        out.push_back(pair_of(ab, c));
        return true;
    });
    return out;
}

// Group name -> its members in list order.
inline std::map<std::string, std::vector<std::string>> group_members(const address_book& ab)
{
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& g : ab.groups) {
        auto& list = out[g->name];
        for (const ab_contact* c : g->members)
            list.push_back(pair_of(ab, *c));
    }
    return out;
}
