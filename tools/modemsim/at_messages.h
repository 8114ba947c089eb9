// Owns the message commands AT+CMGS (text and PDU mode, network faults, outbox, loop-back), +CMGR, +CMGL, +CMGD, +CNMA.
// May call: pdu_codec, te_charset, sms_render, sms_store, outbox, indications, sim_state, common/clock.
#pragma once

#include "at_types.h"

#include <string>

at_result at_cmgs(const at_command& cmd, at_response& response);
// The body typed after the prompt, ended by Ctrl-Z.
at_result cmgs_finish(const std::string& body, at_response& response);
at_result at_cmgr(const at_command& cmd, at_response& response);
at_result at_cmgl(const at_command& cmd, at_response& response);
at_result at_cmgd(const at_command& cmd, at_response& response);
at_result at_cnma(const at_command& cmd, at_response& response);

// "+CMS ERROR" code for a SIM that is not ready (0 when it is).
int sim_cms_error();
