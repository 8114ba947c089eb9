// Owns the board's modem reset request to the serial driver (ioctl 0x545F on the line's descriptor).
// May call: the C library only. Logging of the outcome is the caller's (it goes to the line-traffic log).
#pragma once

// 0 when the driver took the reset request, -1 when it refused it (a pseudo-terminal or another board).
int board_reset_modem(int fd);
