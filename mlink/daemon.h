// Owns the daemon's life: the start-up order, the main loop, the signal handlers, the pid record, the
// shared-memory segments and wait_before_retry. May call: every mlink module, common/*.
#pragma once

// Installs the daemon's handlers of the line's events: deliveries to reception, announcements to the
// stored-message queue, "+WIND:" to the SIM state. Done first at start-up (tests of the layers above
// the line install them too).
void install_line_handlers();

// Runs the daemon with its command line; returns 1 on a start-up failure, otherwise never returns.
int mlink_main(int argc, char** argv);

// Waits between send attempts while servicing the modem line: ends after maxtime seconds of silence,
// or, once the modem has spoken, when mintime seconds have passed in total.
void wait_before_retry(int maxtime, int mintime);
