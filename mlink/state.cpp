// Owns the one instance of the modem daemon's state (see state.h).
#include "mlink/state.h"

mlink_state& mlink()
{
    static mlink_state s;
    return s;
}
