// Opening the modem line: refused devices and the line settings on a pseudo-terminal.
#include "common/log.h"
#include "mlink/serial_line.h"
#include "support/line_fixture.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Calls getserialfd on a device path that the tests populate inside a temporary root. The refusal
// tests pair the -1 result with the log text that gives the reason. The last test links the path
// to a pseudo-terminal, then reads the settings back through the returned descriptor and tries
// real reads on it. Each test builds its own fixture, so no device entry carries over from one
// test to the next.
class SerialLine : public ::testing::Test {
protected:
    SerialLine()
    {
        prepare_line_test(root);
    }
    temp_root root{0.01};
};

TEST_F(SerialLine, RefusesWhatIsNotACharacterDevice)
{
    struct device {
        const char* name;
        bool make_file;
        bool make_dir;
        const char* message;
    };
    // The hex values are whole st_mode words: 0x8000 (regular file) plus 0644, which is 0x1a4,
    // gives 0x81a4; 0x4000 (directory) plus 0755 gives 0x41ed. The chmod calls below pin those
    // permission bits whatever the umask.
    const device cases[] = {
        {"missing", false, false, "Sig_strength: Serial device does not exists"},
        {"regular file", true, false, "Sig_strength: Serial device type 0x81a4, is wrong"},
        {"directory", false, true, "Sig_strength: Serial device type 0x41ed, is wrong"},
    };
    for (const device& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(root.path("/dev/ttyS0"), ec);
        if (c.make_file) {
            root.write_file("/dev/ttyS0", "");
            chmod(root.path("/dev/ttyS0").c_str(), 0644);
        }
        if (c.make_dir) {
            std::filesystem::create_directory(root.path("/dev/ttyS0"));
            chmod(root.path("/dev/ttyS0").c_str(), 0755);
        }
        EXPECT_EQ(getserialfd("/dev/ttyS0"), -1);
        std::string log = root.syslog();
        // The log is not cleared between cases, so the search takes the last match and looks for
        // the general error only after it.
        size_t reason = log.rfind(c.message);
        ASSERT_NE(reason, std::string::npos);
        EXPECT_NE(log.find("tty[/dev/ttyS0]: Error Opening", reason), std::string::npos);
    }
}

TEST_F(SerialLine, NoDeviceName)
{
    EXPECT_EQ(getserialfd(""), -1);
    EXPECT_NE(root.syslog().find("Serial device name not specified"), std::string::npos);
}

TEST_F(SerialLine, PseudoTerminalComesUpRaw)
{
    pty_modem modem;
    ASSERT_EQ(symlink(modem.slave_path().c_str(), root.path("/dev/ttyS0").c_str()), 0);
    int fd = getserialfd("/dev/ttyS0");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(serial_settings().port_name, "/dev/ttyS0");

    struct termios tio;
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_EQ(cfgetispeed(&tio), B115200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB));
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(tio.c_iflag, 0u);
    EXPECT_FALSE(tio.c_oflag & OPOST);
    // VMIN and VTIME both zero make read return at once, with 0 when nothing waits.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    char buf[16];
    EXPECT_EQ(read(fd, buf, sizeof buf), 0) << "a read with nothing waiting returns at once";
    modem.send("OK\r\n");
    // All four bytes must come in one read, since a shorter read would consume its part.
    ASSERT_TRUE(wait_until([&] { return read(fd, buf, sizeof buf) == 4; }, 5));
    close(fd);
}

} // namespace
