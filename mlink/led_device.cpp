// Owns the LED driver (see led_device.h).
#include "mlink/led_device.h"

#include "common/instance.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr unsigned long led_request_on = 2;
constexpr unsigned long led_request_off = 3;
} // namespace

int led_device_open()
{
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    return ::open(instance_path("/dev/ledman").c_str(), O_WRONLY | O_CLOEXEC);
}

int led_device_set(int fd, int output, bool on)
{
    // Any non-negative ioctl result is reported as 0.
    return ::ioctl(fd, on ? led_request_on : led_request_off, output) < 0 ? -1 : 0;
}

void led_device_close(int fd)
{
    // Accepts the -1 of a failed open.
    if (fd >= 0) ::close(fd);
}
