// Owns the simulator's SMS PDU codec (see pdu_codec.h).
#include "pdu_codec.h"

#include "gsm_alphabet.h"

#include <ctime>

namespace {

// Converts between hex PDUs and sms_message in both directions. Decoding turns the hex into octets
// and reads them in field order through octet_reader, leaving the user data for last because the
// data coding scheme decides whether its length counts septets or octets. Encoding writes the same
// fields back, and both sides must agree on how a header pads 7-bit text. In the message, a 7-bit
// body holds one code per byte and is packed only in the PDU. The decoders report failure as
// nullopt and write the reason through error, which must not be null.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads octets of a PDU front to back; every read is checked against the end.
class octet_reader {
  public:
    explicit octet_reader(std::span<const uint8_t> data) : data_(data) {}
    bool take(uint8_t& out)
    {
        if (pos_ >= data_.size()) return false;
        out = data_[pos_++];
        return true;
    }
    bool take(size_t n, std::vector<uint8_t>& out)
    {
        // Written as a subtraction so that a large n cannot overflow; pos_ never passes the end. A
        // failed read moves nothing, and n = 0 succeeds with an empty result.
        if (data_.size() - pos_ < n) return false;
        out.assign(data_.begin() + static_cast<long>(pos_), data_.begin() + static_cast<long>(pos_ + n));
        pos_ += n;
        return true;
    }
    size_t pos() const { return pos_; }
    size_t left() const { return data_.size() - pos_; }

  private:
    // A view only: the octets must outlive the reader.
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Indexed by nibble value. 0x0F has no entry because it is the filler after an odd number of
// digits.
const char bcd_digits[] = "0123456789*#abc";

// The low nibble comes first: 0x21 0xF3 with three digits gives "123". The caller must supply
// (digits + 1) / 2 octets, as no bound is checked here.
std::string decode_bcd(std::span<const uint8_t> octets, size_t digits)
{
    std::string out;
    for (size_t i = 0; i < digits; ++i) {
        uint8_t nibble = (i % 2 == 0) ? (octets[i / 2] & 0x0F) : (octets[i / 2] >> 4);
        if (nibble == 0x0F) break;
        out.push_back(bcd_digits[nibble]);
    }
    return out;
}

std::vector<uint8_t> encode_bcd(std::string_view digits)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // A character outside the table encodes as 0, so numbers are passed without their "+".
        auto nibble = [](char c) -> uint8_t {
            for (uint8_t k = 0; k < 15; ++k)
                if (bcd_digits[k] == c) return k;
            return 0;
        };
        uint8_t low = nibble(digits[i]);
        uint8_t high = i + 1 < digits.size() ? nibble(digits[i + 1]) : 0x0F;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

bool is_alphanumeric_type(int type)
{
    return (type & 0x70) == 0x50;
}

// An address field: length in semi-octets, type, value. Alphanumeric addresses are packed 7-bit text.
bool read_address(octet_reader& in, std::string& address, int& type)
{
    uint8_t digits = 0, toa = 0;
    if (!in.take(digits) || !in.take(toa)) return false;
    // The length counts semi-octets, so 20 of them fill ten octets.
    if (digits > 20) return false;
    std::vector<uint8_t> value;
    if (!in.take((digits + 1u) / 2u, value)) return false;
    type = toa;
    if (is_alphanumeric_type(toa)) {
        // Converts semi-octets to whole septets: 20 semi-octets are 80 bits, which hold 11
        // characters.
        auto codes = unpack_septets(value, digits * 4u / 7u);
        address = utf8_encode(gsm_to_unicode(codes));
    } else {
        address = decode_bcd(value, digits);
    }
    return true;
}

void write_address(std::vector<uint8_t>& out, const std::string& address, int type)
{
    if (is_alphanumeric_type(type)) {
        auto codes = unicode_to_gsm(utf8_decode(address));
        auto packed = pack_septets(codes);
        // The used semi-octets, rounded up: 7 characters are 49 bits, giving 13, and read_address
        // turns 13 back into 7.
        out.push_back(static_cast<uint8_t>((codes.size() * 7 + 3) / 4));
        out.push_back(static_cast<uint8_t>(type));
        out.insert(out.end(), packed.begin(), packed.end());
        return;
    }
    auto bcd = encode_bcd(address);
    out.push_back(static_cast<uint8_t>(address.size()));
    out.push_back(static_cast<uint8_t>(type));
    out.insert(out.end(), bcd.begin(), bcd.end());
}

bool read_sca(octet_reader& in, sms_message& m)
{
    uint8_t len = 0;
    if (!in.take(len)) return false;
    if (len == 0) return true;
    uint8_t toa = 0;
    std::vector<uint8_t> value;
    // Unlike an address field, this length counts octets and includes the type octet, hence the
    // minus one. The digit count is not given, so decode_bcd relies on the filler to end an odd
    // number.
    if (len > 12 || !in.take(toa) || !in.take(len - 1u, value)) return false;
    m.sca_type = toa;
    m.sca = decode_bcd(value, value.size() * 2);
    return true;
}

// Parses the information elements; a concatenation element (8- or 16-bit reference) fills concat.
bool parse_header(sms_message& m, std::string* error)
{
    size_t i = 0;
    while (i < m.header.size()) {
        // The first test must come first, since the second reads the element's length octet.
        if (i + 2 > m.header.size() || i + 2 + m.header[i + 1] > m.header.size()) {
            *error = "user data header element runs past the header";
            return false;
        }
        uint8_t iei = m.header[i], len = m.header[i + 1];
        const uint8_t* v = m.header.data() + i + 2;
        // The octets 00 03 2A 02 01 give reference 42, total 2, sequence 1. Other elements are
        // skipped by their length, and a later concatenation element replaces an earlier one.
        if (iei == 0x00 && len == 3) m.concat = concat_info{v[0], v[1], v[2]};
        if (iei == 0x08 && len == 4) m.concat = concat_info{v[0] << 8 | v[1], v[2], v[3]};
        i += 2u + len;
    }
    return true;
}

// The user data: length, optional header, then septets or octets, which must fill the PDU exactly.
bool read_user_data(octet_reader& in, sms_message& m, std::string* error)
{
    uint8_t udl = 0;
    if (!in.take(udl)) {
        *error = "no user data length";
        return false;
    }
    m.udl = udl;
    auto info = dcs_alphabet(m.dcs);
    bool septets = info.alphabet == sms_alphabet::gsm7 && !info.compressed;
    // Both limits describe the same 140 octets, as 160 septets are 1120 bits.
    if (septets ? udl > 160 : udl > 140) {
        *error = "user data length too large";
        return false;
    }
    // Septets round up to whole octets: 10 septets are 70 bits and take 9 octets.
    size_t octets = septets ? (udl * 7u + 7u) / 8u : udl;
    std::vector<uint8_t> ud;
    if (!in.take(octets, ud) || in.left() != 0) {
        *error = "user data length does not match the data";
        return false;
    }
    size_t header_octets = 0;
    if (m.first_octet & 0x40) {
        // The first octet gives the header length without itself, so a value of 5 means that six
        // octets come before the text.
        if (ud.empty() || ud[0] + 1u > octets) {
            *error = "user data header longer than the user data";
            return false;
        }
        m.has_header = true;
        header_octets = ud[0] + 1u;
        m.header.assign(ud.begin() + 1, ud.begin() + static_cast<long>(header_octets));
        if (!parse_header(m, error)) return false;
    }
    if (septets) {
        // Text after a header starts on a septet boundary counted from the start of the user data.
        // Six header octets are 48 bits, which round up to 7 septets, so the text begins at bit
        // 49.
        size_t header_septets = (header_octets * 8 + 6) / 7;
        if (header_septets > udl) {
            *error = "user data header longer than the user data";
            return false;
        }
        // Unpacks from the first bit, header included, to keep that alignment; the septets that
        // cover the header are then dropped.
        auto all = unpack_septets(ud, udl);
        m.body.assign(all.begin() + static_cast<long>(header_septets), all.end());
    } else {
        m.body.assign(ud.begin() + static_cast<long>(header_octets), ud.end());
        if (info.alphabet == sms_alphabet::ucs2 && !info.compressed && m.body.size() % 2 != 0) {
            *error = "odd number of UCS2 octets";
            return false;
        }
    }
    return true;
}

std::optional<std::vector<uint8_t>> pdu_octets(std::string_view hex, std::string* error)
{
    auto octets = from_hex(hex);
    if (!octets) *error = "not a hex string";
    return octets;
}

// Timestamp octets carry the tens in the low nibble: 25 becomes 0x52. Hundreds are lost.
uint8_t swapped_bcd(int value)
{
    return static_cast<uint8_t>((value % 10) << 4 | (value / 10 % 10));
}
int unswap_bcd(uint8_t octet)
{
    return (octet & 0x0F) * 10 + (octet >> 4 & 0x0F);
}

} // namespace

std::string to_hex(std::span<const uint8_t> octets)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : octets) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::optional<std::vector<uint8_t>> from_hex(std::string_view hex)
{
    // An odd length or a foreign character fails, while an empty string gives an empty vector.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::vector<uint8_t> unpack_septets(std::span<const uint8_t> octets, size_t count)
{
    std::vector<uint8_t> out;
    for (size_t k = 0; k < count; ++k) {
        size_t bit = k * 7, byte = bit / 8, shift = bit % 8;
        unsigned value = byte < octets.size() ? octets[byte] >> shift : 0;
        // A septet with shift 0 or 1 lies within one octet; otherwise its upper bits come from the
        // next one. From E8 32, the second septet is 1 | 0x64 = 0x65. Bits past the end read as
        // zero.
        if (shift > 1 && byte + 1 < octets.size()) value |= static_cast<unsigned>(octets[byte + 1]) << (8 - shift);
        out.push_back(static_cast<uint8_t>(value & 0x7F));
    }
    return out;
}

std::vector<uint8_t> pack_septets(std::span<const uint8_t> septets, size_t skip_septets)
{
    size_t total = skip_septets + septets.size();
    // The skipped septets stay zero, leaving room for a header that the caller writes in.
    std::vector<uint8_t> out((total * 7 + 7) / 8, 0);
    for (size_t k = 0; k < septets.size(); ++k) {
        size_t bit = (skip_septets + k) * 7, byte = bit / 8, shift = bit % 8;
        unsigned value = static_cast<unsigned>(septets[k] & 0x7F) << shift;
        out[byte] |= static_cast<uint8_t>(value & 0xFF);
        // Carries the bits that did not fit. Packing 68 65 puts 0x80 of the second septet into the
        // first octet, making E8, and the remaining 0x32 into the next.
        if (shift > 1 && byte + 1 < out.size()) out[byte + 1] |= static_cast<uint8_t>(value >> 8);
    }
    return out;
}

dcs_info dcs_alphabet(int dcs)
{
    dcs_info info;
    int group = dcs >> 4;
    // Groups 0x8 to 0xD match no branch and keep the defaults of dcs_info.
    if (group <= 0x7) { // general data coding, with or without automatic deletion
        info.compressed = (dcs & 0x20) != 0;
        int bits = dcs >> 2 & 0x03;
        // Bits 2 and 3 choose the alphabet: 0x08 gives UCS2, 0x04 gives 8-bit, and the value 3 is
        // treated as 7-bit.
        info.alphabet = bits == 1 ? sms_alphabet::eight_bit : bits == 2 ? sms_alphabet::ucs2 : sms_alphabet::gsm7;
    } else if (group == 0xE) { // message waiting, UCS2
        info.alphabet = sms_alphabet::ucs2;
    } else if (group == 0xF) { // data coding / message class
        info.alphabet = (dcs & 0x04) ? sms_alphabet::eight_bit : sms_alphabet::gsm7;
    }
    return info;
}

bool address_is_international(int type)
{
    // Bits 4 to 6 hold the type of number: 0x91 is international, 0x81 is not.
    return (type & 0x70) == 0x10;
}

std::optional<sms_message> decode_submit(std::string_view hex, std::string* error)
{
    auto octets = pdu_octets(hex, error);
    if (!octets) return std::nullopt;
    octet_reader in(*octets);
    sms_message m;
    uint8_t fo = 0, mr = 0, pid = 0, dcs = 0;
    if (!read_sca(in, m)) {
        *error = "bad service centre address";
        return std::nullopt;
    }
    // The TPDU length excludes the service centre part, so counting starts after it.
    size_t tpdu_start = in.pos();
    if (!in.take(fo) || (fo & 0x03) != 0x01) {
        *error = "not an SMS-SUBMIT";
        return std::nullopt;
    }
    m.first_octet = fo;
    if (!in.take(mr) || !read_address(in, m.address, m.address_type) || !in.take(pid) || !in.take(dcs)) {
        *error = "truncated header";
        return std::nullopt;
    }
    m.message_ref = mr;
    m.pid = pid;
    m.dcs = dcs;
    int vpf = fo >> 3 & 0x03;
    // Format 2 is a relative period in one octet, formats 1 and 3 take seven, and 0 means the
    // field is absent.
    size_t vp_octets = vpf == 0 ? 0 : vpf == 2 ? 1 : 7;
    if (!in.take(vp_octets, m.validity)) {
        *error = "truncated validity period";
        return std::nullopt;
    }
    if (!read_user_data(in, m, error)) return std::nullopt;
    m.tpdu_octets = octets->size() - tpdu_start;
    return m;
}

std::optional<sms_message> decode_deliver(std::string_view hex, std::string* error)
{
    auto octets = pdu_octets(hex, error);
    if (!octets) return std::nullopt;
    octet_reader in(*octets);
    sms_message m;
    uint8_t fo = 0, pid = 0, dcs = 0;
    if (!read_sca(in, m)) {
        *error = "bad service centre address";
        return std::nullopt;
    }
    size_t tpdu_start = in.pos();
    if (!in.take(fo) || (fo & 0x03) != 0x00) {
        *error = "not an SMS-DELIVER";
        return std::nullopt;
    }
    m.first_octet = fo;
    std::vector<uint8_t> scts;
    // A delivered message has a seven-octet timestamp where a submitted one has its validity
    // period, and it carries no message reference.
    if (!read_address(in, m.address, m.address_type) || !in.take(pid) || !in.take(dcs) || !in.take(7, scts)) {
        *error = "truncated header";
        return std::nullopt;
    }
    m.pid = pid;
    m.dcs = dcs;
    for (size_t i = 0; i < 7; ++i)
        m.scts[i] = scts[i];
    if (!read_user_data(in, m, error)) return std::nullopt;
    m.tpdu_octets = octets->size() - tpdu_start;
    return m;
}

std::string encode_deliver(const sms_message& m)
{
    std::vector<uint8_t> out;
    if (m.sca.empty()) {
        out.push_back(0);
    } else {
        auto bcd = encode_bcd(m.sca);
        out.push_back(static_cast<uint8_t>(bcd.size() + 1));
        out.push_back(static_cast<uint8_t>(m.sca_type));
        out.insert(out.end(), bcd.begin(), bcd.end());
    }
    bool header = m.has_header || !m.header.empty();
    // No more messages to send (0x04); the header bit when there is one.
    out.push_back(static_cast<uint8_t>(0x04 | (header ? 0x40 : 0x00)));
    write_address(out, m.address, m.address_type);
    out.push_back(static_cast<uint8_t>(m.pid));
    out.push_back(static_cast<uint8_t>(m.dcs));
    out.insert(out.end(), m.scts.begin(), m.scts.end());
    auto info = dcs_alphabet(m.dcs);
    bool septets = info.alphabet == sms_alphabet::gsm7 && !info.compressed;
    size_t header_octets = header ? m.header.size() + 1 : 0;
    // Counts the padded header in septets for 7-bit text: a five-octet header and 10 characters
    // give 7 + 10 = 17. The rounding must match user_data_octets, or a reader would start the text
    // at the wrong bit.
    size_t udl = septets ? (header_octets * 8 + 6) / 7 + m.body.size() : header_octets + m.body.size();
    out.push_back(static_cast<uint8_t>(udl));
    auto ud = user_data_octets(m);
    out.insert(out.end(), ud.begin(), ud.end());
    return to_hex(out);
}

std::vector<uint8_t> user_data_octets(const sms_message& m)
{
    std::vector<uint8_t> header_octets;
    if (m.has_header || !m.header.empty()) {
        header_octets.push_back(static_cast<uint8_t>(m.header.size()));
        header_octets.insert(header_octets.end(), m.header.begin(), m.header.end());
    }
    auto info = dcs_alphabet(m.dcs);
    if (info.alphabet == sms_alphabet::gsm7 && !info.compressed) {
        size_t header_septets = (header_octets.size() * 8 + 6) / 7;
        auto packed = pack_septets(m.body, header_septets);
        // Overwrites only the gap left by pack_septets. Six header octets end at bit 48 and the
        // text starts at bit 49, so no text bit is touched.
        for (size_t i = 0; i < header_octets.size(); ++i)
            packed[i] = header_octets[i];
        return packed;
    }
    header_octets.insert(header_octets.end(), m.body.begin(), m.body.end());
    return header_octets;
}

std::array<uint8_t, 7> scts_from_time(long long seconds_since_epoch)
{
    time_t t = static_cast<time_t>(seconds_since_epoch);
    struct tm tm {};
    localtime_r(&t, &tm);
    // The zone is sent in quarter hours: two hours east are 7200 / 900 = 8, stored as 0x80.
    long quarters = tm.tm_gmtoff / 900;
    uint8_t zone = swapped_bcd(static_cast<int>(quarters < 0 ? -quarters : quarters));
    // The sign uses bit 3 of the tens digit, which is free because offsets stay below 80 quarters.
    // Five hours west are 20 quarters, 0x02, and become 0x0A.
    if (quarters < 0) zone |= 0x08;
    return {swapped_bcd(tm.tm_year % 100),
            swapped_bcd(tm.tm_mon + 1),
            swapped_bcd(tm.tm_mday),
            swapped_bcd(tm.tm_hour),
            swapped_bcd(tm.tm_min),
            swapped_bcd(tm.tm_sec),
            zone};
}

std::string scts_text(const std::array<uint8_t, 7>& s)
{
    char buf[40];
    // The sign bit is masked out before the digits are swapped back: 0x0A gives 20 and prints as
    // "-20".
    int zone = unswap_bcd(static_cast<uint8_t>(s[6] & 0xF7));
    snprintf(buf, sizeof buf, "%02d/%02d/%02d,%02d:%02d:%02d%c%02d", unswap_bcd(s[0]), unswap_bcd(s[1]),
             unswap_bcd(s[2]), unswap_bcd(s[3]), unswap_bcd(s[4]), unswap_bcd(s[5]), (s[6] & 0x08) ? '-' : '+', zone);
    return buf;
}

std::string message_text_utf8(const sms_message& m)
{
    auto info = dcs_alphabet(m.dcs);
    // Compression is tested first because a compressed body can also be marked as 7-bit or UCS2;
    // its octets are not characters, so they are shown in hex.
    if (info.compressed || info.alphabet == sms_alphabet::eight_bit) return to_hex(m.body);
    if (info.alphabet == sms_alphabet::ucs2) return utf8_encode(ucs2_to_unicode(m.body));
    return utf8_encode(gsm_to_unicode(m.body));
}
