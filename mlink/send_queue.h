// Owns the send queue: queue nodes, job files, the unfinished-jobs file, spans, priority insertion.
// May call: mlink/state, mlink/charset, mlink/server_link, common/log, common/text, common/conf.
#pragma once

// Entry for every job command ("message ...", "api /tmp/...", "/tmp/...", the broadcast form).
void sendqueue_jobs_process_cmd(const char* text);
// Re-queues the jobs of the unfinished-jobs file; once at start-up.
void sendqueue_jobs_add_all_unfinished_jobs_file();
