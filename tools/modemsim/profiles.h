// Owns the modem profiles of --profile: which vendor's modem the simulator plays (indications, SIM
// reports, character sets, indication modes, power-up set). May call: the C++ library only.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct modem_profile {
    std::string name;
    bool wind = false;                    // AT+WIND / AT+WUSS and the "+WIND:" indications; ERROR to them otherwise
    bool cereg = false;                   // AT+CEREG (an LTE modem)
    std::vector<std::string> charsets;    // what AT+CSCS accepts and AT+CSCS=? lists, in that order
    std::string power_up_charset;         // the set after power-up and AT&F
    std::array<std::vector<int>, 5> cnmi; // the values of each AT+CNMI field
    std::vector<std::string> sim_removed; // unsolicited when the SIM goes (besides registration)
    std::vector<std::string> sim_locked;  // unsolicited when the SIM asks for its PIN
    std::vector<std::string> sim_ready;   // unsolicited when the SIM is ready again
    // AT+CPIN? of a SIM that asks for its PIN: "+CPIN: SIM PIN", or the wind modem's "+CME ERROR: 14"
    bool pin_locked_answer = true;
};

// The profile of that name ("wind", "generic", "quectel", "simcom"); none for another name.
const modem_profile* find_profile(std::string_view name);
// The profile in use (set once at start; "wind" until then).
const modem_profile& profile();
void use_profile(const modem_profile& p);

// "+CSCS: (...)" and "+CNMI: (...)" of the test forms.
std::string cscs_test_answer();
std::string cnmi_test_answer();
