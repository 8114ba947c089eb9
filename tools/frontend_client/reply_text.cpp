// Owns msghub's replies in plain words (see reply_text.h).
#include "tools/frontend_client/reply_text.h"

#include "tools/frontend_client/utf8_text.h"

#include <utility>

namespace {

// msghub's texts as it sends them, and what they mean to an operator.
constexpr std::pair<std::string_view, std::string_view> plain_words[] = {
    {"ERROR", "msghub refused the command"},
    {"ERROR: ", "msghub refused the command"},
    {"ERROR:Duplicates exits already", "that contact exists already"},
    {"ERROR:Search is Unsuccesful.", "no contact matches"},
    {"ERROR:Search is Insucessfull", "no such group"},
    {"ERROR:Key Not Found", "no such contact"},
    {"ERROR:Key is not Present", "no such contact"},
    {"ERROR:Element Not Found", "no such contact"},
    {"ERROR:Element Not Found in the Group", "that contact is not in the group"},
    {"ERROR:Contact is already in the group", "that contact is in the group already"},
    {"ERROR:Contact is already in  the group", "that contact is in the group already"},
    {"ERROR:No elements are there in group", "the group has no members"},
    {"ERROR:Group Doesnot Exist", "no such group"},
    {"ERROR:Group name doesnot exist", "no such group"},
    {"ERROR:Group Already exists with the name", "a group of that name exists already"},
    {"ERROR:Edit Failed", "the change could not be stored (the new name and number may belong to another contact)"},
    {"ERROR:Maximum of 20,000 entries in Address Book has reached", "the address book is full (20000 contacts)"},
    {"Exceeded MAX Limit", "the address book is full (20000 contacts, or 50 groups)"},
    {"Invalid String to Parse", "msghub could not read the command"},
    {"Authenticate user already exists.", "that authorised sender exists already"},
    {"ERROR:Authenticate users exceeded max limit 20.", "there are 20 authorised senders already, the most it keeps"},
    {"ERROR:Broadcast Trigger Already Exists.", "a broadcast trigger with that keyword exists already"},
    {"ERROR:Broadcast Triggers exceeded max limit 100.", "there are 100 broadcast triggers already, the most it keeps"},
    {"ERROR:Action Trigger already exists.", "that keyword is taken by an action trigger already"},
    {"ERROR:Pre Configured message already exists.", "that preconfigured message exists already"},
    {"ERROR:Pre Configured messages exceeded max limit 100.",
     "there are 100 preconfigured messages already, the most it keeps"},
};

} // namespace

// Looks the reply up in the table first and falls back to quoting it. Table texts are plain ASCII
// and so already UTF-8; only a quoted reply needs converting.
std::string reply_in_plain_words(std::string_view reply)
{
    // The whole reply must equal an entry, with case and spaces counting, which is why "ERROR" and
    // "ERROR: " each have a row. Matching by prefix would let the first row, "ERROR", swallow
    // "ERROR:Key Not Found" and hide the more useful text. With exact matching the order of the
    // rows does not matter.
    for (const auto& [raw, plain] : plain_words)
        if (reply == raw) return std::string(plain);
    // The table has no empty entry, so an empty reply arrives here; without this test the operator
    // would see "msghub answered: " with nothing after it.
    if (reply.empty()) return "msghub answered nothing";
    // Success replies come this way too: "SUCCESS" has no row and gives "msghub answered:
    // SUCCESS". Latin-1 bytes above 127 are not valid UTF-8 by themselves; byte E9 has to become
    // C3 A9.
    return "msghub answered: " + latin1_to_utf8(reply);
}
