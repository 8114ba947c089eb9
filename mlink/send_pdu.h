// Owns PDU mode: building the SMS-SUBMIT of one part as hex text and sending it with AT+CMGS=<length>.
// May call: mlink/send_text (the shared dialogue), mlink/send_queue (the part), mlink/sms_pdu, mlink/septets,
// common/log.
#pragma once

struct sendqueue_node;

// The number in swapped-nibble order, an odd count padded with "f"; a leading "+" is dropped.
// 1, or -1 when out_size is below the digit count + 2.
int PDU_format_phonenumber(const char* number, char* out, int out_size);
// The PDU of the node's current part, Ctrl-Z appended. 1 built; 0 the number or the encoding is
// refused; -1 the buffer is smaller than 200 bytes or cannot hold the PDU. Sets last_span_len.
int PDU_format_data(char* out, int out_size, sendqueue_node* node);
// 1 the modem accepted the part, -1 it failed, part_refused (send_text.h) when no PDU could be built:
// nothing then reached the modem; part_undeliverable when the modem answered that it can never go.
int PDU_sendsms(int fd, sendqueue_node* node);
