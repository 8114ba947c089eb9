// Owns the shared preparation of the mlink tests (see mlink_fixture.h).
#include "support/mlink_fixture.h"

#include "mlink/daemon.h"
#include "mlink/state.h"

// Gives each test a fresh daemon state and reads progress back from the log; the state is replaced
// before the device name is set, because the replacement would wipe the name.
void prepare_mlink_test(const temp_root& root)
{
    prepare_line_test(root);
    mlink() = mlink_state{};
    mlink().global_ttySX = "/dev/ttyS0";
    install_line_handlers();
}

int resets_begun(const std::string& log, const std::string& command)
{
    return occurrences(log, "cmd:[" + command + "], modem_index");
}

bool wait_loop_idle(fake_msghub& hub, const temp_root& root, double seconds)
{
    // Static so that no marker repeats within the process and an old log line cannot satisfy a
    // later wait.
    static int markers = 0;
    std::string marker = "cmd set_international_num_dial " + std::to_string(++markers);
    if (!hub.send_command(marker, 100)) return false;
    std::string line = "Processing command from Msghub: [" + marker + "]";
    return wait_until([&] { return root.syslog().find(line) != std::string::npos; }, seconds);
}
