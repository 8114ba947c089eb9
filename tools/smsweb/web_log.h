// Owns smsweb's diagnostics: the system's log (common/log) keeps state of a single-threaded process,
// so the request threads take turns at it. Nothing secret is ever passed here.
// May call: common/log.
#pragma once

void web_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
