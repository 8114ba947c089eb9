// Placeholders for the receiving and status side until reception lands: nothing is read or reported.
#include "mlink/modem_status.h"
#include "mlink/receive_direct.h"
#include "mlink/receive_stored.h"

void receive_new_sms() {}
void wait_for_any_CMT(int) {}
void read_all_sms_from_buffer(const char*) {}
void CMGR_read_all_CMTI(const char*) {}
void CMTI_process_queue() {}
void process_rec_unread(int) {}
int check_store_location() { return 0; }
void update_signal_strength(int) {}
int toggle_gpio_pins(int) { return 0; }
int init_led_thresholds() { return 1; }
void write_sms_stats() {}
void read_sms_stats(int) {}
