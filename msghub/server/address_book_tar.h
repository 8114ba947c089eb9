// Owns unpacking the address-book archive /var/AddressBook.tar left for the next start: regular
// files under AddressBook/ only, never an absolute name, a ".." component or a link.
// May call: common/instance, common/log, libarchive, POSIX file calls.
#pragma once

#include <string>

// True when the archive member name may be written under /var/: a relative path inside
// "AddressBook/" (a leading "./" allowed) without empty, "." or ".." components.
bool address_book_member_allowed(const std::string& name);

// Unpacks the archive when it exists and removes it; the number of files written (0 for none).
int unpack_address_book_tar();
