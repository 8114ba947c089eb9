// Owns every wait and every elapsed-time reading of the system, scaled by SMSGW_TIME_SCALE.
// May call: common/instance and the C library. No other code sleeps, selects with a time-out or reads
// time() for an elapsed-time decision.
#pragma once

#include <ctime>
#include <sys/select.h>
#include <sys/time.h>

// The clock of elapsed-time decisions, in whole seconds. At scale 1 it is time(NULL); at scale s it
// starts at the real time of the process start and runs 1/s times as fast.
time_t clock_seconds();

// The same clock with fractions of a second.
double clock_now();

// Sleeps the given number of seconds of the scaled clock (a signal does not cut it short).
void clock_sleep(double seconds);

// select(2) with a time-out in seconds of the scaled clock. As on Linux, the time-out is updated to the
// time that was left; the result and errno are those of select.
int clock_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);

// Arms (or with 0 disarms) the one-shot real-time timer (SIGALRM) to fire after the scaled seconds.
int clock_set_timer(double seconds);

// Real wall-clock time for time stamps written into logs and files: never scaled.
struct timeval clock_wall_time();
