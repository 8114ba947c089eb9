// Owns what the modem says on its own (held back while the link is reserved), the restart, the incoming routing.
// May call: pty_link, sms_render, sim_state, common/clock.
#pragma once

#include "sim_state.h"

#include <string>

// Queues an indication ("+CMTI: ..." without framing). SMS indications follow the buffering of the AT+CNMI
// mode; the others only wait for the link to be free.
void unsolicited(const std::string& text, bool sms_indication);
// Writes what may be written now.
void flush_unsolicited();
// AT+CNMI changed the mode: buffered SMS indications go out (or are dropped with <bfr> 1).
void cnmi_mode_changed(int old_mode);

// "+WIND: 4" once per restart or SIM change, as soon as indications are enabled and the SIM is ready.
void wind_check();
void sim_change(sim_state state);
// <stat> of the registration: 1 (home) with a ready SIM and the radio on, else 0.
int registration_stat();
// "+CREG: ..." and "+CEREG: ..." of the current registration, as the read form (with <n>) or unasked.
std::string creg_text(bool read_form);
std::string cereg_text(bool read_form);

// Restarts the modem: the saved profile returns, input is ignored for a moment.
void restart_modem();
bool restarting();
// Called by the main loop when the restart time is over.
void restart_done();

// An incoming message (PDU hex with its service-centre part), delivered as AT+CNMI says. Returns "" or
// the reason it could not be taken ("sim not ready", "memory full", ...).
std::string deliver_incoming(const std::string& pdu_hex);
// Stores a message as received into a memory; announced with "+CMTI:" unless `quiet` or AT+CNMI says none.
std::string store_incoming(const std::string& memory, const std::string& pdu_hex, bool quiet);
