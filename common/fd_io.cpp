// Owns writing a whole buffer to a descriptor, through short writes and interrupted calls.
// May call: the C library (write).
#include "common/fd_io.h"

#include <cerrno>
#include <unistd.h>

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
