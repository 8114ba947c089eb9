// Owns the modem profiles (see profiles.h). Each vendor profile follows its public AT manual where
// SMS and the SIM are concerned; dist/man/modemsim.1 names the sections.
#include "profiles.h"

namespace {

std::vector<int> range(int low, int high)
{
    std::vector<int> v;
    for (int i = low; i <= high; ++i)
        v.push_back(i);
    return v;
}

const std::vector<modem_profile>& profiles()
{
    static const std::vector<modem_profile> all = {
        // The modem the gateway was first written for: "+WIND:" indications, every set modemsim knows.
        {"wind",
         true,
         false,
         {"GSM", "IRA", "PCCP437", "HEX", "UCS2"},
         "GSM",
         {range(0, 3), range(0, 3), {0, 2}, range(0, 2), {0, 1}},
         {},
         {},
         {},
         false},
        // 3GPP TS 27.007 and 27.005 alone: the SIM is seen through +CPIN and the registration
        // (+CREG, +CEREG) only; nothing unasked when the SIM goes but the registration lost.
        {"generic",
         false,
         true,
         {"IRA", "GSM", "UCS2"},
         "IRA",
         {range(0, 3), range(0, 3), {0, 2}, range(0, 2), {0, 1}},
         {},
         {},
         {},
         true},
        // Quectel EC25/EC21 AT Commands Manual V1.3: AT+CSCS "GSM" (default), "IRA", "UCS2";
        // AT+CNMI=? (0-2),(0-3),(0,2),(0-2),(0,1); "+CPIN: NOT READY" when the SIM is taken out,
        // "+CPIN: READY" and "+QIND: SMS DONE" when it is back.
        {"quectel",
         false,
         true,
         {"GSM", "IRA", "UCS2"},
         "GSM",
         {range(0, 2), range(0, 3), {0, 2}, range(0, 2), {0, 1}},
         {"+CPIN: NOT READY"},
         {"+CPIN: SIM PIN"},
         {"+CPIN: READY", "+QIND: SMS DONE"},
         true},
        // SIMCom SIM7500_SIM7600 Series AT Command Manual V1.10: AT+CSCS "IRA" (default), "GSM",
        // "UCS2"; AT+CNMI=? (0-2),(0-3),(0,1,2),(0-2),(0,1); "+SIMCARD: NOT AVAILABLE" when the SIM is
        // taken out, "+CPIN: READY", "SMS DONE" and "PB DONE" when it is back.
        {"simcom",
         false,
         true,
         {"IRA", "GSM", "UCS2"},
         "IRA",
         {range(0, 2), range(0, 3), {0, 1, 2}, range(0, 2), {0, 1}},
         {"+SIMCARD: NOT AVAILABLE"},
         {"+CPIN: SIM PIN"},
         {"+CPIN: READY", "SMS DONE", "PB DONE"},
         true},
    };
    return all;
}

const modem_profile*& current()
{
    static const modem_profile* p = &profiles().front();
    return p;
}

// "(0-3)" or "(0,2)": ranges where the values run on.
std::string value_list(const std::vector<int>& values)
{
    std::string out = "(";
    for (size_t i = 0; i < values.size();) {
        size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1)
            ++j;
        if (i > 0) out += ",";
        out += std::to_string(values[i]);
        if (j > i + 1)
            out += "-" + std::to_string(values[j]);
        else if (j == i + 1)
            out += "," + std::to_string(values[j]);
        i = j + 1;
    }
    return out + ")";
}

} // namespace

const modem_profile* find_profile(std::string_view name)
{
    for (const modem_profile& p : profiles())
        if (p.name == name) return &p;
    return nullptr;
}

const modem_profile& profile()
{
    return *current();
}

void use_profile(const modem_profile& p)
{
    current() = &p;
}

std::string cscs_test_answer()
{
    std::string out = "+CSCS: (";
    for (size_t i = 0; i < profile().charsets.size(); ++i)
        out += (i ? ",\"" : "\"") + profile().charsets[i] + "\"";
    return out + ")";
}

std::string cnmi_test_answer()
{
    std::string out = "+CNMI: ";
    for (size_t i = 0; i < profile().cnmi.size(); ++i)
        out += (i ? "," : "") + value_list(profile().cnmi[i]);
    return out;
}
