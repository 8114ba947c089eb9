// Owns opening and configuring the modem's serial line (see serial_line.h).
#include "mlink/serial_line.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t speed_code(int baud)
{
    struct rate {
        int bits;
        speed_t code;
    };
    static const rate rates[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                                 {150, B150},       {200, B200},       {300, B300},       {600, B600},
                                 {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                                 {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const rate& r : rates)
        if (r.bits == baud) return r.code;
    return B115200;
}

tcflag_t size_flag(int bits)
{
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

tcflag_t control_flags(const serial_port_settings& s)
{
    tcflag_t c = CREAD | CLOCAL | size_flag(s.data_bits);
    if (s.stop_bits == 2) c |= CSTOPB;
    if (std::strcmp(s.parity, "ODD") == 0)
        c |= PARENB | PARODD;
    else if (std::strcmp(s.parity, "EVEN") == 0)
        c |= PARENB;
    if (std::strcmp(s.flow_control, "NONE") != 0) c |= CRTSCTS;
    return c;
}

// Error Opening follows every failure before a descriptor exists.
int open_failed()
{
    TLOGP(3, "Error Opening\n");
    return -1;
}

int open_device(const std::string& real_path)
{
    while (true) {
        errno = 0;
        int fd = open(real_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) return fd;
        int err = errno;
        TLOGP(3, "Failed to open serial - %d\n", fd);
        if (err != EAGAIN) {
            TLOGP(3, "Sig_strength: Error opening Device!, %d\n", err);
            return open_failed();
        }
        TLOGP(3, "Sig_strength: Error\n");
        clock_sleep(1);
    }
}

} // namespace

serial_port_settings& serial_settings()
{
    static serial_port_settings s;
    return s;
}

namespace {

// The device must exist and be a character device (logged when not).
bool check_device(const std::string& real_path)
{
    struct stat st;
    if (stat(real_path.c_str(), &st) != 0) {
        TLOGP(3, "Sig_strength: Serial device does not exists\n");
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        TLOGP(3, "Sig_strength: Serial device type 0x%x, is wrong\n", static_cast<unsigned>(st.st_mode));
        return false;
    }
    return true;
}

// Blocking descriptor with pending output dropped; false when the mode cannot be changed. Pending
// input is kept: it may hold a message the modem delivered after the previous daemon's last read (a
// daemon killed while msghub restarts), which the start-up reads before its first command.
bool make_blocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        TLOGP(3, "Error in fcntl on serial port\n");
        return false;
    }
    tcflush(fd, TCOFLUSH);
    return true;
}

// Raw mode with the line settings: no echo, no line editing, no output processing, reads that
// return what is there at once.
bool apply_line_settings(int fd, const serial_port_settings& s)
{
    struct termios tio;
    std::memset(&tio, 0, sizeof tio);
    if (tcgetattr(fd, &tio) != 0) {
        TLOGP(3, "Sig_strength: tcgetattr error, errno=%d\n", errno);
        std::memset(&tio, 0, sizeof tio);
    }
    tio.c_cflag = control_flags(s);
    cfsetispeed(&tio, speed_code(s.baud_rate));
    cfsetospeed(&tio, speed_code(s.baud_rate));
    TLOGP(3, "Baud Rate:[%d]\n", s.baud_rate);
    TLOGP(3, "Flow Control:[%s]\n", s.flow_control);

    tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ECHOPRT | ISIG | IEXTEN);
    tio.c_oflag &= ~(OPOST | ONLCR);
    tio.c_iflag = 0;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (tcsetattr(fd, TCSADRAIN, &tio) != 0) {
        TLOGP(3, "Unable to set serial attributes\n");
        return false;
    }
    if (tcgetattr(fd, &tio) != 0) TLOGP(3, "tcgetattr error, errno=%d\n", errno);
    return true;
}

} // namespace

int getserialfd(const std::string& device)
{
    serial_port_settings& s = serial_settings();
    s.port_name = device.substr(0, 51);
    if (s.port_name.empty()) {
        TLOGP(3, "Sig_strength: Serial device name not specified\n");
        return -1;
    }
    TLOGP(5, "In - %s\n", s.port_name.c_str());

    std::string real_path = instance_path(s.port_name);
    if (!check_device(real_path)) return open_failed();
    int fd = open_device(real_path);
    if (fd < 0) return -1;
    if (!make_blocking(fd) || !apply_line_settings(fd, s)) {
        close(fd);
        return -1;
    }
    return fd;
}
