// Owns modem status reporting: signal strength, the LEDs, the statistics file.
// May call: mlink/at_exchange, mlink/receive_direct, mlink/state, common/conf, common/log.
#pragma once

void update_signal_strength(int fd);
int toggle_gpio_pins(int strength);
int init_led_thresholds();
// Called from the SIGUSR1 path; writes the five lines of the statistics file.
void write_sms_stats();
void read_sms_stats(int index);
