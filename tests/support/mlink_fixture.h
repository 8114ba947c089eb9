// Owns the preparation every in-process mlink test shares: a verbose diagnostic log in the root and
// a fresh daemon state for /dev/ttyS0; helpers of the daemon tests.
// May call: mlink/state, mlink/daemon (the line's handlers), support/line_fixture, support/fake_msghub.
#pragma once

#include "support/fake_msghub.h"
#include "support/line_fixture.h"
#include "support/temp_root.h"

#include <string>

// Log level 5 in the root's general_conf, mlink() reset, "/dev/ttyS0" as device and log tty, the
// daemon's line handlers installed.
void prepare_mlink_test(const temp_root& root);

// How many resets with this radio command ("AT+CFUN=0") the log shows begun. resetmodem2 logs each
// once, however often the modem had to be asked: a busy machine may make an answer late and the
// daemon then rightly writes the command again, so counts of modem lines are no count of resets.
int resets_begun(const std::string& log, const std::string& command);

// The daemon's loop takes one datagram per pass, so once a later command has been handled whatever
// the loop was doing before (a reset, a re-registration) has run its course. Sends a harmless
// command with a fresh number and waits up to `seconds` of real time for the daemon to log it.
bool wait_loop_idle(fake_msghub& hub, const temp_root& root, double seconds);
