// Owns waiting on the modem line while serving what it sends (see modem_wait.h).
#include "mlink/modem_wait.h"

#include "common/clock.h"
#include "common/log.h"
#include "mlink/receive_stored.h"
#include "mlink/state.h"

#include <cerrno>
#include <ctime>
#include <sys/select.h>

// Both waits sleep in select on the modem's descriptor and hand over to receive_new_sms when it
// turns readable, so deliveries are served while a caller waits. The first serves the line once at
// most; the second goes on until its minimum time has passed. An interrupted select is repeated
// with the time that is left.
void wait_for_any_CMT(int seconds)
{
    int fd = mlink().ttyfd;
    if (fd < 0) return;
    struct timeval timeout = {seconds, 0};
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        int n = clock_select(fd + 1, &readable, nullptr, nullptr, &timeout);
        if (n < 0 && errno == EINTR) continue; // the time-out now holds what is left
        if (n > 0 && FD_ISSET(fd, &readable)) {
            TLOGP(5, "FD_ISSET(ttyfd:%d)\n", fd);
            receive_new_sms();
        }
        return;
    }
}

void wait_before_retry(int maxtime, int mintime)
{
    mlink_state& m = mlink();
    time_t start = clock_seconds();
    TLOGP(4, "Wait before retry. maxtime: %d, mintime: %d\n", maxtime, mintime);
    struct timeval tv = {maxtime < 0 ? 0 : maxtime, 0};
    // The descriptor is read again every round, and one outside FD_SETSIZE would make FD_SET write
    // past the set.
    while (m.ttyfd >= 0 && m.ttyfd < FD_SETSIZE) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m.ttyfd, &readable);
        int rc = clock_select(m.ttyfd + 1, &readable, nullptr, nullptr, &tv);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        TLOGP(4, "FD_ISSET(ttyfd:%d)\n", m.ttyfd);
        receive_new_sms();
        long elapsed = static_cast<long>(clock_seconds() - start);
        if (elapsed > mintime) break;
        // With mintime 5 and data after 2 s, 3 s remain; at exactly 5 s a zero time-out polls once
        // more.
        tv.tv_sec = mintime - elapsed;
        tv.tv_usec = 0;
    }
    TLOGP(5, "Actual Time Waited: %d)\n", static_cast<int>(clock_seconds() - start));
}
