// Owns every scaled wait and the elapsed-time clock (see clock.h).
#include "common/clock.h"

#include "common/instance.h"

#include <cerrno>
#include <cmath>

namespace {

double real_now()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

struct clock_state {
    // Read once, when the state is first built, and fixed from then on, so later scaled readings
    // all measure from the same point.
    double origin = real_now(); // process start, where the scaled clock meets the real one
};

// The state is built on the first call, which clock_now() makes only at a scale other than 1.
clock_state& state()
{
    static clock_state s;
    return s;
}

struct timeval to_timeval(double seconds)
{
    // select and setitimer reject negative times, so a negative wait becomes zero.
    if (seconds < 0) seconds = 0;
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    // Both system calls need microseconds below 1000000, so a value that floating-point arithmetic
    // pushes up to a full second is held just under it.
    if (tv.tv_usec >= 1000000) tv.tv_usec = 999999;
    return tv;
}

double from_timeval(const struct timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

} // namespace

double clock_now()
{
    double scale = instance().time_scale;
    double now = real_now();
    if (scale == 1.0) return now;
    double origin = state().origin;
    // Elapsed time is divided by the scale while waits are multiplied by it: at scale 0.5, 10 real
    // seconds after the origin read as 20, and clock_sleep(20) takes 10 real seconds.
    return origin + (now - origin) / scale;
}

time_t clock_seconds()
{
    if (instance().time_scale == 1.0) return time(nullptr);
    return static_cast<time_t>(std::floor(clock_now()));
}

void clock_sleep(double seconds)
{
    if (seconds <= 0) return;
    double real = seconds * instance().time_scale;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(real);
    ts.tv_nsec = static_cast<long>((real - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1000000000L) ts.tv_nsec = 999999999L;
    struct timespec left;
    while (nanosleep(&ts, &left) == -1 && errno == EINTR) ts = left;
}

int clock_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout)
{
    // A null time-out waits without limit, so there is nothing to scale or write back.
    if (!timeout) return select(nfds, readfds, writefds, exceptfds, nullptr);
    double scale = instance().time_scale;
    struct timeval real = to_timeval(from_timeval(*timeout) * scale);
    // Linux leaves the unused time in `real`; dividing it by the scale returns it in the caller's
    // units.
    int rc = select(nfds, readfds, writefds, exceptfds, &real);
    int saved = errno;
    *timeout = to_timeval(from_timeval(real) / scale);
    errno = saved;
    return rc;
}

int clock_set_timer(double seconds)
{
    struct itimerval it = {};
    if (seconds > 0) {
        it.it_value = to_timeval(seconds * instance().time_scale);
        // Setting an all-zero timer disarms it, so a positive wait that truncates to zero is
        // raised to one microsecond.
        if (it.it_value.tv_sec == 0 && it.it_value.tv_usec == 0) it.it_value.tv_usec = 1;
    }
    return setitimer(ITIMER_REAL, &it, nullptr);
}

struct timeval clock_wall_time()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv;
}
