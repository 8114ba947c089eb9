// The modem daemon's entry point: --version and --help, then the instance settings, then the daemon itself.
// May call: common/instance, mlink/daemon.
#include "common/instance.h"
#include "mlink/daemon.h"

namespace {

constexpr const char* help_text =
    "usage: mlink DEVICE\n"
    "The modem daemon of the SMS gateway: drives the GSM modem on the serial line DEVICE (/dev/ttyS0),\n"
    "sends the jobs msghub hands it and reports received messages back. msghub starts it; it needs the\n"
    "shared-memory segments and /var/run/mlink_pid_file that msghub creates. The last argument is the\n"
    "device; --help and --version are options only when they are the sole argument.\n"
    "Environment: SMSGW_ROOT, SMSGW_PORT_OFFSET, SMSGW_IPC_KEY_OFFSET, SMSGW_TIME_SCALE, SMSGW_SYSLOG_FILE.\n";

} // namespace

int main(int argc, char** argv)
{
    // The device is whatever the last argument says, so an option counts only when it stands alone.
    if (answer_sole_help_or_version(argc, argv, "mlink", help_text)) return 0;
    instance_init_or_exit("mlink");
    return mlink_main(argc, argv);
}
