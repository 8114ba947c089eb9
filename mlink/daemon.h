// Owns the daemon's life: the start-up order, the main loop, the signal handlers, the pid record, the
// shared-memory segments. May call: mlink/at_exchange, mlink/serial_line, mlink/modem_setup,
// mlink/modem_status, mlink/pdu_decode, mlink/receive_direct, mlink/receive_stored, mlink/send_queue,
// mlink/send_scheduler, mlink/server_link, mlink/state, common/clock, common/instance, common/log,
// common/wire (meeting points).
#pragma once

// Installs the daemon's handlers of the line's events: deliveries to reception, announcements to the
// stored-message queue, "+WIND:" to the SIM state; and the storage check of set-up. Done first at start-up (tests of
// the layers above the line install them too).
void install_line_handlers();

// Runs the daemon with its command line; returns 1 on a start-up failure, otherwise never returns.
int mlink_main(int argc, char** argv);
