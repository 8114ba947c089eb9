// Owns reading the SIM and registration reports of a modem without "+WIND:" indications (+CPIN,
// the SIM errors of +CME/+CMS, +CREG, +CEREG and the vendors' SIM notices) and judging from them the
// SIM state of the status table. May call: mlink/state (plain data), the C++ library.
#pragma once

#include "mlink/state.h"

#include <string>
#include <string_view>

// What one text read from the modem said; sim_pin::unknown and -1 where it said nothing.
struct sim_reports {
    sim_pin pin = sim_pin::unknown;
    std::string pin_evidence; // the report that said it ("+CPIN: SIM PIN", "+CME ERROR: 10"), for the log
    int creg = -1;            // <stat> of "+CREG:" (the read answer or the unsolicited form)
    int cereg = -1;           // <stat> of "+CEREG:"
};
// "+CPIN: READY" ready; "+CPIN: SIM PIN", "SIM PUK" and the other PIN requests locked; "+CPIN: NOT
// READY", "+CME ERROR: 10", "+CMS ERROR: 310", "+SIMCARD: NOT AVAILABLE" and "+QSIMSTAT: n,0" absent;
// "+CME ERROR: 13" (and 15), "+CMS ERROR: 313" failed; the busy codes (CME 14, CMS 314) say nothing,
// the SIM is only not answering yet. The last report of each kind in the text counts.
sim_reports read_sim_reports(std::string_view text);

// Adds the reports to the running picture. A modem registered at home or roaming has a usable SIM, so
// a registration report also says the SIM is ready unless the same text says otherwise.
void merge_sim_reports(portable_sim& picture, const sim_reports& reports);

enum class sim_verdict { unknown, enabled, no_sim, inactive };
// No SIM; a SIM locked or failed, or a ready one whose modem is known to be unregistered: inactive;
// a ready SIM (registered, or registration not yet known): enabled; nothing known: unknown.
sim_verdict judge_sim(const portable_sim& picture);
// The status-table text of a verdict ("Enabled", "Disabled - No SIM", "Disabled - SIM Inactive").
const char* sim_verdict_text(sim_verdict verdict);
