// Owns the simulator's own SMS PDU codec (hex, septets, addresses, time stamps, headers, SMS-SUBMIT and SMS-DELIVER).
// May call: gsm_alphabet.
#pragma once

// Written apart from the daemon's codec on purpose: the simulator is what that codec is checked against.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string to_hex(std::span<const uint8_t> octets);                // upper case
std::optional<std::vector<uint8_t>> from_hex(std::string_view hex); // none for odd length or a non-hex digit

// Septet k of the user data occupies bits 7k to 7k+6 (least significant first) of the octets.
std::vector<uint8_t> unpack_septets(std::span<const uint8_t> octets, size_t count);
// Packs septets after `skip_septets` septet positions that the caller fills (the header and its fill bits).
std::vector<uint8_t> pack_septets(std::span<const uint8_t> septets, size_t skip_septets = 0);

enum class sms_alphabet { gsm7, eight_bit, ucs2 };
struct dcs_info {
    sms_alphabet alphabet = sms_alphabet::gsm7;
    bool compressed = false;
};
// The alphabet of a data coding scheme, with the reserved groups read as the default alphabet.
dcs_info dcs_alphabet(int dcs);

struct concat_info {
    int ref = 0;
    int total = 0;
    int seq = 0;
};

// One short message, either direction. `body` holds septet codes for the 7-bit alphabet, octets otherwise;
// `header` the information elements of the user-data header (without its length octet).
struct sms_message {
    std::string sca; // service centre digits, "" when the PDU carried none
    int sca_type = 0x91;
    int first_octet = 0;
    int message_ref = 0; // SUBMIT only
    std::string address; // destination (SUBMIT) or originator (DELIVER), digits or alphanumeric text
    int address_type = 0x81;
    int pid = 0;
    int dcs = 0;
    std::vector<uint8_t> validity; // SUBMIT: the validity-period octets as sent (0, 1 or 7)
    std::array<uint8_t, 7> scts{}; // DELIVER: the service-centre time stamp octets
    int udl = 0;
    bool has_header = false;
    std::vector<uint8_t> header;
    std::vector<uint8_t> body;
    std::optional<concat_info> concat;
    size_t tpdu_octets = 0; // length of the TPDU, without the service-centre part
};

bool address_is_international(int type);

// Decodes a complete PDU (service-centre part first) of the given kind; on failure the reason goes to *error.
std::optional<sms_message> decode_submit(std::string_view hex, std::string* error);
std::optional<sms_message> decode_deliver(std::string_view hex, std::string* error);

// Builds an SMS-DELIVER PDU (with its service-centre part) from the message's address, pid, dcs, scts,
// header and body; udl and first octet's header bit are derived.
std::string encode_deliver(const sms_message& message);

// The user data as it travels: the header with its length octet, then the packed septets (after the
// header's fill bits) or the octets.
std::vector<uint8_t> user_data_octets(const sms_message& message);

// The service-centre time stamp of a wall-clock time, in the local zone.
std::array<uint8_t, 7> scts_from_time(long long seconds_since_epoch);
// "yy/MM/dd,hh:mm:ss+zz" as the text-mode header writes it.
std::string scts_text(const std::array<uint8_t, 7>& scts);

// The message text as UTF-8; the hex of the octets for 8-bit or compressed data.
std::string message_text_utf8(const sms_message& message);
