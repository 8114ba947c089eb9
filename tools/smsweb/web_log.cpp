// Owns smsweb's diagnostics (see web_log.h).
#include "tools/smsweb/web_log.h"

#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

// Formats each message on the caller's own stack, so threads queue only for the debug_log call.
void web_log(int level, const char* fmt, ...)
{
    static std::mutex turns;
    // Longer text is cut to 511 bytes.
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::lock_guard held(turns);
    debug_log(level, "smsweb: %s", text);
}
