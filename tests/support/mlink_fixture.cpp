// Owns the shared preparation of the mlink tests (see mlink_fixture.h).
#include "support/mlink_fixture.h"

#include "common/log.h"
#include "mlink/state.h"

void prepare_mlink_test(const temp_root& root)
{
    root.write_file("/var/config/general_conf", "log_level=5\n");
    mlink() = mlink_state{};
    mlink().global_ttySX = "/dev/ttyS0";
    logging().tty = "/dev/ttyS0";
}

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
