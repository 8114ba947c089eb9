// Owns the serial line to the modem: opening the device named on the command line and its line settings.
// May call: common/log, common/clock, common/instance.
#pragma once

#include <string>

// The line settings. Only port_name is ever filled; the zero and empty values of the others mean
// 115200 bit/s, 8 data bits, no parity, one stop bit, RTS/CTS.
struct serial_port_settings {
    std::string port_name;      // logical device path
    int baud_rate = 0;          // 0 = 115200
    int data_bits = 0;          // 5..8; anything else = 8
    int stop_bits = 0;          // 2 = two, anything else = one
    char flow_control[20] = ""; // "NONE" = none, anything else = RTS/CTS
    char parity[20] = "";       // "ODD", "EVEN", anything else = none
};

serial_port_settings& serial_settings();

// Opens the device (the daemon passes global_ttySX; through instance_path) in raw mode; the blocking
// descriptor, or -1. The device is an argument so that the line knows nothing of the daemon's state.
int getserialfd(const std::string& device);
