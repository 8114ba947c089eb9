// Owns the board's modem reset request (see board_reset.h).
#include "mlink/board_reset.h"

#include <sys/ioctl.h>

namespace {
// The board's serial driver resets the modem on this private request; other drivers reject it.
constexpr unsigned long modem_reset_request = 0x545F;
} // namespace

int board_reset_modem(int fd)
{
    return ioctl(fd, modem_reset_request, 0) < 0 ? -1 : 0;
}
