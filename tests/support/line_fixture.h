// Owns the preparation of the tests of the modem line (no daemon state): a verbose diagnostic log in
// the root with "/dev/ttyS0" as log tty, and counting what the log shows. May call: common/log, support/temp_root.
#pragma once

#include "support/temp_root.h"

#include <string>

// Log level 5 in the root's general_conf and "/dev/ttyS0" as log tty.
void prepare_line_test(const temp_root& root);

// How often `what` occurs in `text` (log lines counted in the syslog mirror).
int occurrences(const std::string& text, const std::string& what);
