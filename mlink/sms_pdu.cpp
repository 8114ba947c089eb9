// Owns the SMS codec (see sms_pdu.h).
#include "mlink/sms_pdu.h"

#include <array>

namespace {

// The limit holds for header and text together: 160 septets (160 * 7 / 8 = 140), 140 octets or 70
// UCS2 units.
constexpr size_t max_user_data_octets = 140;
// Applies to the digits of both received and sent addresses, without the "+"; 20 digits fill 10
// octets.
constexpr int max_address_digits = 20;

constexpr std::array<signed char, 256> make_hex_values()
{
    std::array<signed char, 256> t{};
    // Zero is a valid digit value, so characters that are not digits need a mark of their own. The
    // -1 is what all_hex detects.
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i)
        t['a' + i] = t['A' + i] = static_cast<signed char>(10 + i);
    return t;
}
constexpr std::array<signed char, 256> hex_values = make_hex_values();

// The TPDU as octets, whether it came as hex digits or as bytes; every read is bounds-checked.
class octet_reader {
  public:
    // The reader keeps a view and copies nothing, so the input must outlive it. Hex input must
    // have passed all_hex first, because at() combines table values without looking for the -1
    // mark.
    octet_reader(std::string_view in, bool hex) : in_(in), hex_(hex) {}
    // An odd hex digit at the end does not make an octet and is ignored.
    size_t size() const { return hex_ ? in_.size() / 2 : in_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return size() - pos_; }
    // The index is not checked here: callers first make sure that the range exists, through skip()
    // or a comparison with left() or with the field's octet count.
    int at(size_t i) const
    {
        if (!hex_) return static_cast<unsigned char>(in_[i]);
        return hex_values[static_cast<unsigned char>(in_[2 * i])] << 4 |
               hex_values[static_cast<unsigned char>(in_[2 * i + 1])];
    }
    bool octet(int& value)
    {
        if (left() < 1) return false;
        value = at(pos_++);
        return true;
    }
    bool skip(size_t n)
    {
        // Testing before moving keeps pos_ at or below size(), without which the unsigned
        // subtraction in left() would wrap around.
        if (left() < n) return false;
        pos_ += n;
        return true;
    }
    // The semi-octet `k` of the octets from `from`: the low nibble first, as the digit it stands for.
    char semi_octet(size_t from, size_t k) const
    {
        int octet = at(from + k / 2);
        // Octet 0x21 gives '1' for an even k and '2' for an odd one, so swapped digits come out in
        // reading order.
        int nibble = (k % 2 == 0) ? (octet & 0x0F) : (octet >> 4);
        return "0123456789ABCDEF"[nibble];
    }

  private:
    std::string_view in_;
    bool hex_;
    size_t pos_ = 0;
};

bool all_hex(std::string_view hex)
{
    // One pass without branches: any non-hex character sets the sign bit.
    int bad = 0;
    for (char c : hex)
        bad |= hex_values[static_cast<unsigned char>(c)];
    // An empty text passes this test; decoding then ends at the missing first octet.
    return bad >= 0;
}

// Empties a result but keeps the room its strings and lists already have, so a caller that decodes
// message after message into one result allocates nothing once it has grown.
void reset(sms_deliver& d)
{
    d.first_octet = d.pid = d.dcs = 0;
    d.originator.value.clear();
    d.originator.type = 0x81;
    d.alphabet = sms_alphabet::gsm7;
    d.message_class = -1;
    d.time_stamp.date.clear();
    d.time_stamp.time.clear();
    d.time_stamp.zone_quarters = 0;
    d.header.clear();
    d.concat = sms_concat{};
    d.text.clear();
    d.ucs2.clear();
    d.text_offset = d.text_octets = 0;
}

// `count` septets starting `fill_bits` into octet `from`, through the character set.
bool unpack_text(const octet_reader& in, size_t from, size_t octets, int count, int fill_bits, sevenbit_charset set,
                 std::string& out)
{
    // This check covers the reads of the loop below. A count of 153 with one fill bit needs (1071
    // + 1 + 7) / 8 = 134 octets.
    if ((static_cast<size_t>(count) * 7 + static_cast<size_t>(fill_bits) + 7) / 8 > octets) return false;
    // The extra byte is the room for the terminator that the mapping call is told about; the final
    // resize drops it.
    out.assign(static_cast<size_t>(count) + 1, '\0');
    unsigned acc = 0;
    int bits = 0;
    size_t next = from;
    int skip = fill_bits;
    for (int i = 0; i < count; ++i) {
        while (bits < 7) {
            // The fill bits are shifted out of the first octet only; skip is 0 from then on. At
            // most 6 bits are left over before an octet is added, so acc stays small.
            acc |= static_cast<unsigned>(in.at(next++) >> skip) << bits;
            bits += 8 - skip;
            skip = 0;
        }
        out[static_cast<size_t>(i)] = static_cast<char>(acc & 0x7F);
        acc >>= 7;
        bits -= 7;
    }
    // The mapping reads each code before it writes at or behind it, so it can work in place.
    auto* codes = reinterpret_cast<unsigned char*>(out.data());
    int n = map_GSM_to_ISO(set, codes, count, codes, count + 1, nullptr);
    if (n < 0) return false;
    out.resize(static_cast<size_t>(n));
    return true;
}

// The length octet counts semi-octets, not octets: 11 digits take 6 octets. The reader ends up
// behind the address even for a name, since skip() runs before the type is looked at.
bool decode_address(octet_reader& in, sevenbit_charset set, sms_address& out)
{
    int digits = 0;
    if (!in.octet(digits) || !in.octet(out.type) || digits > max_address_digits) return false;
    size_t octets = static_cast<size_t>(digits + 1) / 2;
    size_t from = in.pos();
    if (!in.skip(octets)) return false;
    // Converts semi-octets to whole septets. A ten-letter name takes 70 bits, so 9 octets or 18
    // semi-octets, and 18 * 4 / 7 gives 10 again.
    if ((out.type & 0x70) == 0x50) // alphanumeric: the name packed in 7-bit codes
        return unpack_text(in, from, octets, digits * 4 / 7, 0, set, out.value);
    out.value.clear();
    // Stopping at the digit count leaves out the filler nibble that pads an odd number of digits.
    for (int k = 0; k < digits; ++k)
        out.value += in.semi_octet(from, static_cast<size_t>(k));
    return true;
}

bool decode_time_stamp(octet_reader& in, sms_time_stamp& out)
{
    size_t from = in.pos();
    if (!in.skip(7)) return false;
    // Joins six semi-octets in pairs with the separator. The octets 42 50 13 give "24/05/31".
    auto field = [&](size_t first, char sep) {
        std::string text;
        for (size_t k = first; k < first + 6; ++k) {
            if (k != first && k % 2 == 0) text += sep;
            text += in.semi_octet(from, k);
        }
        return text;
    };
    out.date = field(0, '/');
    out.time = field(6, ':');
    // The zone is counted in quarter hours with swapped digits, and bit 0x08 is its sign. 0x80
    // gives 8, two hours ahead; 0x8A gives 2 * 10 + 8 = 28 with the sign set, so -28, seven hours
    // behind.
    int zone = in.at(from + 6);
    int quarters = (zone & 0x07) * 10 + (zone >> 4);
    out.zone_quarters = (zone & 0x08) ? -quarters : quarters;
    return true;
}

// The elements of a header; a malformed element ends the list but not the message.
void decode_header(const octet_reader& in, size_t from, size_t octets, sms_deliver& out)
{
    // The condition makes sure that both the identifier and the length octet of an element lie
    // inside the header before they are read.
    for (size_t p = from; p + 2 <= from + octets;) {
        sms_udh_element e;
        e.iei = in.at(p);
        size_t len = static_cast<size_t>(in.at(p + 1));
        if (p + 2 + len > from + octets) return;
        for (size_t i = 0; i < len; ++i)
            e.data += static_cast<char>(in.at(p + 2 + i));
        // Going through unsigned char keeps values from 0x80 up from turning negative where char
        // is signed. The element is moved into the list below, so the concatenation fields must be
        // read before that.
        auto u = [&](size_t i) { return static_cast<unsigned char>(e.data[i]); };
        // The data 2A 03 02 means reference 42, three parts, part 2. The 16-bit form differs only
        // in its two-octet reference. If a header holds several such elements, the last one
        // counts.
        if (e.iei == 0x00 && len == 3) out.concat = {u(0), false, u(1), u(2)};
        if (e.iei == 0x08 && len == 4) out.concat = {u(0) << 8 | u(1), true, u(2), u(3)};
        out.header.push_back(std::move(e));
        p += 2 + len;
    }
}

// Relies on first_octet and alphabet, which decode_fields has set by now: the first says whether a
// header is present, the second in which unit the length is counted.
bool decode_user_data(octet_reader& in, sevenbit_charset set, sms_deliver& out)
{
    int udl = 0;
    if (!in.octet(udl)) return false;
    bool gsm7 = out.alphabet == sms_alphabet::gsm7;
    // The length counts septets in the 7-bit alphabet and octets in the others, so 160 stands for
    // 140 octets in the first case and is refused in the second.
    size_t ud_octets = gsm7 ? (static_cast<size_t>(udl) * 7 + 7) / 8 : static_cast<size_t>(udl);
    if (ud_octets > max_user_data_octets || in.left() < ud_octets) return false;
    size_t from = in.pos();
    int header_octets = 0;
    if (out.first_octet & 0x40) {
        if (ud_octets < 1) return false;
        header_octets = in.at(from) + 1; // the length octet counts too
        if (static_cast<size_t>(header_octets) > ud_octets) return false;
        decode_header(in, from + 1, static_cast<size_t>(header_octets - 1), out);
    }
    // The offset is counted in octets from the start of the TPDU, also for hex input, and points
    // behind the header.
    out.text_offset = from + static_cast<size_t>(header_octets);
    out.text_octets = ud_octets - static_cast<size_t>(header_octets);
    if (gsm7) {
        // The text starts at a septet boundary behind the header. Six header octets are 48 bits
        // and occupy 7 septets (49 bits), which leaves one fill bit; a length of 160 then means
        // 153 codes of text.
        int header_septets = sms_header_septets(header_octets);
        int count = udl - header_septets;
        if (count < 0) return false;
        return unpack_text(in, out.text_offset, out.text_octets, count, header_septets * 7 - header_octets * 8, set,
                           out.text);
    }
    if (out.alphabet == sms_alphabet::eight_bit) {
        for (size_t i = 0; i < out.text_octets; ++i)
            out.text += static_cast<char>(in.at(out.text_offset + i));
    } else {
        // Units are taken high octet first. A single octet left at the end is ignored, and
        // surrogate pairs stay as two units.
        for (size_t i = 0; i + 1 < out.text_octets; i += 2)
            out.ucs2 += static_cast<char16_t>(in.at(out.text_offset + i) << 8 | in.at(out.text_offset + i + 1));
    }
    return true;
}

// The fields are read in the order of the TPDU, each from where the last one stopped, so the calls
// cannot be reordered. The low two bits of the first octet must be 0, the mark of a delivered
// message; an empty input also ends as not_deliver.
sms_decode_result decode_fields(octet_reader& in, sevenbit_charset set, sms_deliver& out)
{
    if (!in.octet(out.first_octet) || (out.first_octet & 0x03) != 0) return sms_decode_result::not_deliver;
    if (!decode_address(in, set, out.originator)) return sms_decode_result::malformed;
    if (!in.octet(out.pid) || !in.octet(out.dcs)) return sms_decode_result::malformed;
    int alphabet = sms_dcs_alphabet(out.dcs);
    // Compressed text stops the decoding here, before the time stamp, so only the fields up to the
    // coding scheme are filled.
    if (alphabet < 0) return sms_decode_result::compressed;
    out.alphabet = static_cast<sms_alphabet>(alphabet);
    out.message_class = sms_dcs_class(out.dcs);
    if (!decode_time_stamp(in, out.time_stamp)) return sms_decode_result::malformed;
    if (!decode_user_data(in, set, out)) return sms_decode_result::malformed;
    return sms_decode_result::decoded;
}

// The shared path of both public decoders. A success fills the whole result, compressed keeps the
// leading fields, and other failures leave a default result, so half-read fields do not reach the
// caller.
sms_decode_result decode(std::string_view in, bool hex, sevenbit_charset set, sms_deliver& out)
{
    reset(out);
    if (hex && !all_hex(in)) return sms_decode_result::malformed;
    octet_reader reader(in, hex);
    sms_decode_result result = decode_fields(reader, set, out);
    if (result == sms_decode_result::compressed) {
        sms_deliver kept; // what was read up to the refusal, for the caller's diagnostics
        kept.first_octet = out.first_octet;
        kept.originator = std::move(out.originator);
        kept.pid = out.pid;
        kept.dcs = out.dcs;
        out = std::move(kept);
    } else if (result != sms_decode_result::decoded) {
        out = sms_deliver{};
    }
    return result;
}

// Only the low eight bits are written, in lower case. Callers may therefore pass a value without
// masking it.
void append_hex(std::string& out, int octet)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += digits[(octet >> 4) & 0x0F];
    out += digits[octet & 0x0F];
}

// Refuses an empty number and a lone "+". sms_encode_submit depends on this when it looks at the
// first character of the destination.
bool valid_destination(std::string_view number)
{
    std::string_view digits = number.substr(!number.empty() && number[0] == '+' ? 1 : 0);
    if (digits.empty() || digits.size() > max_address_digits) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

// Returns the header with its length octet in front: six octets with an 8-bit reference (05 00 03,
// reference, total, sequence) and seven with a 16-bit one.
std::string concat_header(const sms_concat& c)
{
    std::string h;
    if (c.reference16) {
        h = {'\x08', '\x04', static_cast<char>(c.reference >> 8), static_cast<char>(c.reference)};
    } else {
        // The list form is needed because the identifier is a zero octet; a string literal
        // starting with it would give an empty string.
        h = {'\x00', '\x03', static_cast<char>(c.reference)};
    }
    h += static_cast<char>(c.total);
    h += static_cast<char>(c.sequence);
    return static_cast<char>(h.size()) + h;
}

// The counterpart of unpack_text: starting with `bits` at fill_bits leaves that many zero bits at
// the bottom of the first octet. For "he" (0x68, 0x65) acc becomes 0x32E8, so "e8" is written
// first and "32" at the end.
void append_packed(std::string& out, std::string_view codes, int fill_bits)
{
    unsigned acc = 0;
    int bits = fill_bits;
    for (char c : codes) {
        acc |= static_cast<unsigned>(static_cast<unsigned char>(c) & 0x7F) << bits;
        bits += 7;
        if (bits >= 8) {
            append_hex(out, static_cast<int>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    // The last octet is padded with zero bits at the top. Without this step the end of a text that
    // does not fill whole octets would be lost.
    if (bits > 0) append_hex(out, static_cast<int>(acc & 0xFF));
}

} // namespace

// Gives 0 for 7-bit, 1 for 8-bit, 2 for UCS2 and -1 for compressed text. decode_fields casts the
// result to sms_alphabet, so the order of that enum must stay in step with these numbers.
int sms_dcs_alphabet(int dcs)
{
    if (dcs < 0x80) { // general groups, also those marked for automatic deletion
        if (dcs & 0x20) return -1;
        int bits = (dcs >> 2) & 3;
        return bits == 3 ? 0 : bits; // the reserved value is read as the default alphabet
    }
    // 0xF5 has bit 0x04 set and so means 8-bit data; sms_dcs_class gives class 1 for the same
    // value.
    if (dcs >= 0xF0) return (dcs & 0x04) ? 1 : 0; // message class group
    if (dcs >= 0xE0) return 2;                    // message waiting, stored, UCS2
    return 0; // message waiting groups and the reserved groups: the default alphabet
}

int sms_dcs_class(int dcs)
{
    // In the general groups the low two bits are a class only when bit 0x10 is set: 0x11 gives
    // class 1, 0x01 gives -1.
    if (dcs < 0x80) return (dcs & 0x10) ? dcs & 0x03 : -1;
    if (dcs >= 0xF0) return dcs & 0x03;
    return -1;
}

sms_decode_result sms_decode_deliver_hex(std::string_view hex, sevenbit_charset set, sms_deliver& out)
{
    return decode(hex, true, set, out);
}

sms_decode_result sms_decode_deliver(std::string_view octets, sevenbit_charset set, sms_deliver& out)
{
    return decode(octets, false, set, out);
}

// Rounds the header up to whole septets: 0 octets give 0, 6 give 7 and 7 give 8. Decoder and
// encoder both derive the fill bits from it, so they agree on where the text starts.
int sms_header_septets(int header_octets)
{
    return (header_octets * 8 + 6) / 7;
}

// Writes the digits swapped in pairs, with an "f" filling up an odd count: "+491701" gives
// "947110" and "12345" gives "2143f5". The text is appended and the digits are not checked here.
void sms_append_address_digits(std::string_view number, std::string& out)
{
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    for (size_t i = 0; i + 1 < number.size(); i += 2) {
        out += number[i + 1];
        out += number[i];
    }
    if (number.size() % 2) {
        out += 'f';
        out += number.back();
    }
}

// Appends to out instead of replacing it. The refusals all come before the first write, so after
// one of them out and tpdu_octets are unchanged.
sms_encode_result sms_encode_submit(const sms_submit& s, std::string& out, int& tpdu_octets)
{
    if (!valid_destination(s.destination)) return sms_encode_result::bad_destination;
    // A total of 0 or 1 means a single message: no header is written and the other concatenation
    // fields are not looked at.
    bool concat = s.concat.total > 1;
    if (concat && (s.concat.total > 255 || s.concat.sequence < 1 || s.concat.sequence > s.concat.total ||
                   s.concat.reference < 0 || s.concat.reference > (s.concat.reference16 ? 0xFFFF : 0xFF)))
        return sms_encode_result::bad_header;
    std::string header = concat ? concat_header(s.concat) : std::string();
    int header_octets = static_cast<int>(header.size());
    bool gsm7 = s.alphabet == sms_alphabet::gsm7;
    int header_units = gsm7 ? sms_header_septets(header_octets) : header_octets;
    // Header and text are counted in the same unit. With a six-octet header there is room for 153
    // codes (7 + 153 = 160) or 134 octets.
    int udl = header_units + static_cast<int>(s.user_data.size());
    size_t ud_octets = gsm7 ? (static_cast<size_t>(udl) * 7 + 7) / 8 : static_cast<size_t>(udl);
    if (ud_octets > max_user_data_octets) return sms_encode_result::too_long;

    size_t start = out.size();
    size_t digits_octets = (s.destination.size() + 1) / 2; // the "+" is never more than the odd digit's pad
    out.reserve(start + 2 * (8 + digits_octets + ud_octets + header.size()));
    bool international = s.destination[0] == '+';
    int digits = static_cast<int>(s.destination.size()) - (international ? 1 : 0);
    // The flags must match what follows: 0x40 announces the header and 0x10 the validity octet. A
    // part of a longer message with a validity starts with 0x51, a plain one without with 0x01.
    append_hex(out, (concat ? 0x40 : 0) | (s.validity >= 0 ? 0x10 : 0) | 0x01);
    append_hex(out, 0x00); // message reference: the modem assigns it
    append_hex(out, digits);
    append_hex(out, international ? 0x91 : 0x81);
    sms_append_address_digits(s.destination, out);
    append_hex(out, 0x00);
    append_hex(out, s.alphabet == sms_alphabet::gsm7 ? 0x00 : s.alphabet == sms_alphabet::eight_bit ? 0x04 : 0x08);
    if (s.validity >= 0) append_hex(out, s.validity & 0xFF);
    append_hex(out, udl);
    for (char c : header)
        append_hex(out, static_cast<unsigned char>(c));
    if (gsm7) {
        // The fill bits bring the first code to a septet boundary: 7 * 7 - 6 * 8 = 1 for a
        // six-octet header, and 0 without a header.
        append_packed(out, s.user_data, header_units * 7 - header_octets * 8);
    } else {
        for (char c : s.user_data)
            append_hex(out, static_cast<unsigned char>(c));
    }
    // Counts only what this call appended, two digits per octet, so text the caller had already
    // put in out is left out.
    tpdu_octets = static_cast<int>((out.size() - start) / 2);
    return sms_encode_result::encoded;
}

// Gives the number of units from pos that fit into one part, or 0 when nothing is left or there is
// no room. The caller advances pos by the result. With 200 codes, room for 153 and an escape at
// index 152, the slice is 152 and the next part begins with the escape.
int sms_slice_length(sms_alphabet alphabet, std::string_view units, int pos, int room)
{
    int left = static_cast<int>(units.size()) - pos;
    int slice = room < left ? room : left;
    if (slice <= 0) return 0;
    // An escape is always the first code of its pair (no table yields it as the code that follows), so
    // one at the cut means the pair would straddle two parts.
    if (alphabet == sms_alphabet::gsm7 && slice < left &&
        static_cast<unsigned char>(units[static_cast<size_t>(pos + slice - 1)]) == gsm_escape)
        --slice;
    return slice;
}
