// Placeholders for the sending side until the send queue lands: jobs are ignored.
#include "mlink/send_queue.h"
#include "mlink/send_scheduler.h"

void sendqueue_jobs_process_cmd(const char*) {}
void sendqueue_jobs_add_all_unfinished_jobs_file() {}
int sendqueue_send_next(int) { return -1; }
