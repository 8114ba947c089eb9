// Owns the stand-ins for the calls the server makes into the floors below it (front-end commands),
// each answering as for an empty system; each is replaced by the real function of its name.
// May call: common/log.
#pragma once

#include <string>
#include <string_view>

// Front-end command dispatcher: "Invalid String to Parse" without a blank, "SUCCESS" for the save
// of the (empty) address book, "ERROR" for everything else.
std::string standin_parse(const std::string& command);
