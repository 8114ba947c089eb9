// Owns the stand-ins for the lower floors' calls (see floor_standins.h).
#include "msghub/server/floor_standins.h"

#include "common/log.h"

std::string standin_parse(const std::string& command)
{
    DLOG(5, "stand-in: parse: [%s]", command.c_str());
    if (command.find(' ') == std::string::npos) return "Invalid String to Parse";
    if (command.rfind("save-address-book ", 0) == 0) return "SUCCESS";
    return "ERROR";
}
