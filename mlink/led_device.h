// Owns the LED driver /dev/ledman (under the instance root): opening it and switching one output.
// May call: common/instance and the C library.
#pragma once

// Descriptor of the driver opened for writing, or -1 when it is not there.
int led_device_open();
// Sends the driver request 2 (on) or 3 (off) for one output; 0, or -1 when the request failed.
int led_device_set(int fd, int output, bool on);
void led_device_close(int fd);
