// Owns the process-wide state of the simulated modem (see sim_state.h).
#include "sim_state.h"

modemsim_state& sim()
{
    static modemsim_state state;
    return state;
}

bool link_typing()
{
    const auto& s = sim();
    return s.mode != link_mode::command || !s.line.empty();
}

bool link_reserved()
{
    return sim().answering || link_typing();
}
