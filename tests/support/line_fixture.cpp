// Owns the preparation of the line tests (see line_fixture.h).
#include "support/line_fixture.h"

#include "common/log.h"

void prepare_line_test(const temp_root& root)
{
    root.write_file("/var/config/general_conf", "log_level=5\n");
    logging().tty = "/dev/ttyS0";
}

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
