// Owns sending the front job of the queue and its outcome.
// May call: mlink/send_queue, mlink/send_text, mlink/send_pdu, mlink/modem_setup, mlink/server_link.
#pragma once

// 1 the front job ended with its last recipient sent; -1 empty queue, not allowed yet, or failed.
int sendqueue_send_next(int fd);
