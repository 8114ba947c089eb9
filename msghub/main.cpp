// Owns the message server's entry point: --version and --help, any other argument refused, the instance
// settings, then the server's own main. May call: common/instance, msghub/server/startup.
#include "common/instance.h"
#include "msghub/server/startup.h"

#include <cstdio>

namespace {

constexpr const char* help_text =
    "usage: msghub\n"
    "The message server of the SMS gateway: takes send requests and commands from the web front end\n"
    "(UDP 127.0.0.1 port 20205), keeps the address book, the triggers and the pending jobs, starts and\n"
    "supervises the modem daemon /bin/mlink on /dev/ttyS0, and passes received messages on. It takes no\n"
    "arguments and runs in the foreground; SIGTERM stops it, SIGUSR1 saves the address book.\n"
    "Environment: SMSGW_ROOT, SMSGW_PORT_OFFSET, SMSGW_IPC_KEY_OFFSET, SMSGW_TIME_SCALE, SMSGW_SYSLOG_FILE.\n";

} // namespace

int main(int argc, char** argv)
{
    if (answer_sole_help_or_version(argc, argv, "msghub", help_text)) return 0;
    // The server has no arguments of its own: one given is a mistake (a mistyped option would otherwise
    // start a server against the machine's own files), so it starts nothing.
    if (argc > 1) {
        std::fprintf(stderr, "msghub: unexpected argument \"%s\"\n%s", argv[1], help_text);
        return 2;
    }
    instance_init_or_exit("msghub");
    return msghub_main();
}
