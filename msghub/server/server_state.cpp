// Owns the message server's process-wide state (see server_state.h).
#include "msghub/server/server_state.h"

server_state& server()
{
    static server_state s;
    return s;
}
