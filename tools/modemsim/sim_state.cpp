// Owns the process-wide state of the simulated modem (see sim_state.h).
#include "sim_state.h"

modemsim_state& sim()
{
    static modemsim_state state;
    return state;
}

bool link_reserved()
{
    const auto& s = sim();
    return s.answering || s.mode != link_mode::command || !s.line.empty();
}
