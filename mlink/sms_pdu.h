// Owns the SMS codec: SMS-DELIVER TPDUs decoded into plain values, SMS-SUBMIT TPDUs encoded from them.
// May call: mlink/charset_tables (the fixed 7-bit tables). No I/O, no logging, no process-wide state.
#pragma once

#include "mlink/charset_tables.h"

#include <string>
#include <string_view>
#include <vector>

enum class sms_alphabet { gsm7 = 0, eight_bit = 1, ucs2 = 2 };

// The alphabet a data coding scheme names (by its coding group): 0 GSM 7-bit, 1 8-bit, 2 UCS2, and -1
// for a general-group scheme with the compressed bit, which is refused.
int sms_dcs_alphabet(int dcs);
// The message class of a data coding scheme, 0 to 3, or -1 when it names none.
int sms_dcs_class(int dcs);

struct sms_address {
    std::string value; // the digits (no "+"), or an alphanumeric sender's name in the character set
    int type = 0x81;   // the type-of-address octet: 0x91 international, 0x81 unknown, 0xD0 alphanumeric
};

// The address as the system writes a sender: an international number (type of number 1, whatever its
// numbering plan) as "+" and its digits, the form a modem gives in text mode and the one that dials it
// back; every other number by its digits, an alphanumeric sender by its name.
std::string sms_address_text(const sms_address& address);

struct sms_time_stamp {
    std::string date;      // "yy/mm/dd", the semi-octets as they stand
    std::string time;      // "hh:mm:ss"
    int zone_quarters = 0; // offset from UTC in quarter hours, negative west of Greenwich
};

struct sms_udh_element {
    int iei = 0;
    std::string data; // the element's octets
};

// The concatenation element of a header; total 0 means the message has none.
struct sms_concat {
    int reference = 0;
    bool reference16 = false; // the 16-bit reference element (IEI 8) rather than the 8-bit one (IEI 0)
    int total = 0;
    int sequence = 0;
};

struct sms_deliver {
    int first_octet = 0;
    sms_address originator;
    int pid = 0;
    int dcs = 0;
    sms_alphabet alphabet = sms_alphabet::gsm7;
    int message_class = -1;
    sms_time_stamp time_stamp;
    std::vector<sms_udh_element> header; // every element, in order
    sms_concat concat;
    std::string text;       // gsm7: the septets through the character set; eight_bit: the octets
    std::u16string ucs2;    // ucs2: the code units
    size_t text_offset = 0; // where the text's octets start in the TPDU, and how many there are
    size_t text_octets = 0;
};

enum class sms_decode_result { decoded, compressed, not_deliver, malformed };

// Decodes one SMS-DELIVER TPDU, given as hex digits (either case) or as raw octets. Nothing outside the
// input is read. `out` is filled for `decoded`; for `compressed` it holds the fields up to the coding
// scheme; otherwise it is left cleared.
sms_decode_result sms_decode_deliver_hex(std::string_view hex, sevenbit_charset set, sms_deliver& out);
sms_decode_result sms_decode_deliver(std::string_view octets, sevenbit_charset set, sms_deliver& out);

struct sms_submit {
    std::string_view destination; // digits, with a leading "+" for an international number
    sms_alphabet alphabet = sms_alphabet::gsm7;
    int validity = -1;          // relative validity period octet, -1 for none
    sms_concat concat;          // total above 1: the part carries a concatenation header
    std::string_view user_data; // gsm7: 7-bit codes, one a byte; eight_bit: octets; ucs2: big-endian pairs
};

enum class sms_encode_result { encoded, bad_destination, too_long, bad_header };

// Appends the SMS-SUBMIT TPDU as lower-case hex (without a service-centre part) to `out`;
// `tpdu_octets` receives its length. Nothing is appended unless the result is `encoded`.
sms_encode_result sms_encode_submit(const sms_submit& submit, std::string& out, int& tpdu_octets);

// Swapped semi-octets of a number (a leading "+" is skipped), an odd count padded with "f".
void sms_append_address_digits(std::string_view number, std::string& out);

// Septets of user data taken by a header of `header_octets` (its length octet included), and the fill
// bits between the header and the first character.
int sms_header_septets(int header_octets);

// Text units of a part that starts at `pos` and may take `room` units: never more than is left, and for
// GSM 7-bit codes never an escape without the code it announces.
int sms_slice_length(sms_alphabet alphabet, std::string_view units, int pos, int room);
