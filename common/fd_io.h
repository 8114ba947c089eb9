// Owns writing a whole buffer to a descriptor, through short writes and interrupted calls.
// May call: the C library (write).
#pragma once

#include <string_view>

// True once every byte is written; false on the first error or a write that makes no progress.
bool write_all(int fd, std::string_view bytes);
