// Owns the AT command exchange with the modem: writing, reading, waiting for results, busy retries,
// and check_response_for_events, the one dispatcher of everything read from the modem.
// May call: common/log, common/clock, mlink/state, and the reception and SIM-state hooks it dispatches to.
#pragma once

#include <cstddef>

int at_command_write(int fd, const char* cmd);
// The command and "\r", written whole without logging; 0, or -1 when a write failed.
int write_command_line(int fd, const char* cmd);
int write_bytes_to_modem(int fd, const char* data, int length);
// > 0 bytes read, 0 nothing waiting, -1 error or size <= 1. Control bytes other than CR/LF become spaces.
int read_modem_buffer(int fd, char* buf, int size);
// > 0 bytes, 0 readable but empty, -1 error, -2 time-out, -3 interrupted too often, -4 select failed.
int read_from_modem(int fd, char* buf, int size, int timeout);
// length when complete, -1 error/incomplete, -2 nothing more could be read.
int wait_for_response(int fd, char* buf, int size, const char* pattern, int timeout);
int modem_wait_for_expected_response(int fd, char* out, int outsize, const char* pattern, int timeout,
                                     int check_events);
int issue_command_and_wait_for_OK(int fd, const char* cmd);
// The buffer holds size + 1 bytes.
int issue_command_and_return_OK_response(int fd, const char* cmd, char* buf, int size);
void issue_command_to_modem(const char* cmd);
void check_response_for_events(const char* text);
// 1 sent, 4 congestion (retry later), 2 error, 0 nothing recognised.
int classify_send_response(const char* text);
