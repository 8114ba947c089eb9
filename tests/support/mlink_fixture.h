// Owns the preparation every in-process mlink test shares: a verbose diagnostic log in the root and
// a fresh daemon state for /dev/ttyS0. May call: mlink/state, common/log, support/temp_root.
#pragma once

#include "support/temp_root.h"

#include <string>

// Log level 5 in the root's general_conf, mlink() reset, "/dev/ttyS0" as device and log tty.
void prepare_mlink_test(const temp_root& root);

// How often `what` occurs in `text` (log lines counted in the syslog mirror).
int occurrences(const std::string& text, const std::string& what);
