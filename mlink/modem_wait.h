// Owns waiting on the modem line while serving what it sends meanwhile (deliveries, announcements).
// May call: mlink/receive_stored (receive_new_sms), mlink/state, common/clock, common/log.
#pragma once

// Waits up to `seconds` for the modem to speak and reads what it sent once (receive_new_sms).
void wait_for_any_CMT(int seconds);

// Waits between send attempts while servicing the modem line: ends after maxtime seconds of silence,
// or, once the modem has spoken, when mintime seconds have passed in total.
void wait_before_retry(int maxtime, int mintime);
