// Owns the 7-bit character set conversions (see charset.h and charset_tables.h).
#include "mlink/charset.h"

#include "common/conf.h"
#include "common/log.h"
#include "mlink/charset_tables.h"

#include <string>

// The conversion diagnostics bypass the level-filtered log: they always go to the given stream.
#define CHARSET_DIAG(stream, fmt, ...)                                                                     \
    do {                                                                                                   \
        if (stream)                                                                                        \
            std::fprintf(stream, "debug: %s: %d: %s: " fmt, source_basename(__FILE__), __LINE__, __func__, \
                         __VA_ARGS__);                                                                     \
    } while (0)

namespace {

sevenbit_charset configured_charset()
{
    std::string value;
    if (get_conf_value("/var/config/api.conf", "sevenbit-charset", value, 16) == 1 && value == "3gpp")
        return sevenbit_charset::gsm_3gpp;
    return sevenbit_charset::pccp437;
}

bool usable(const unsigned char* in, int in_len, const unsigned char* out, int out_size)
{
    return out && out_size > 0 && in_len >= 0 && (in || in_len == 0);
}

int fail(unsigned char* out, int out_size)
{
    if (out && out_size > 0) out[0] = 0;
    return -1;
}

} // namespace

int map_ISO_to_7bit(sevenbit_charset set, const unsigned char* iso, int iso_len, unsigned char* out,
                    int out_size, FILE* diag)
{
    if (!usable(iso, iso_len, out, out_size)) return fail(out, out_size);
    // The PC set never yields the escape code (0x1B is a control and becomes a space).
    const unsigned char* table =
        set == sevenbit_charset::gsm_3gpp ? latin1_to_gsm.code.data() : pc_set_from_latin1.data();
    const int room = out_size - 1;  // the closing NUL takes the last byte
    int pos = 0;
    int i = 0;
    for (; i < iso_len; ++i) {
        unsigned char b = iso[i];
        unsigned char c = table[b];
        const bool escaped = c == gsm_escape;
        if (pos + (escaped ? 1 : 0) >= room) break;
        out[pos++] = c;
        if (!escaped) continue;
        out[pos] = latin1_to_gsm.ext[b];
        CHARSET_DIAG(diag, "Escaped special character iso[%d]:[%x] to 1B + pcc[%d]:[%x]\n", i, b, pos, out[pos]);
        ++pos;
    }
    if (i < iso_len) {
        // The position that overflowed is always the size: a code was due where only the NUL fits.
        CHARSET_DIAG(diag, "Error! 7 bit buffer overflow. pcc_pos: %d, 7 bit buffer size: %d\n", out_size,
                     out_size);
        return fail(out, out_size);
    }
    out[pos] = 0;
    return pos;
}

int map_7bit_to_ISO(sevenbit_charset set, const unsigned char* codes, int len, unsigned char* out, int out_size,
                    FILE* diag)
{
    if (!usable(codes, len, out, out_size)) return fail(out, out_size);
    const int room = out_size - 1;
    int pos = 0;
    if (set == sevenbit_charset::pccp437) {
        if (len > room) return fail(out, out_size);
        for (int i = 0; i < len; ++i) out[i] = pc_set_to_latin1[codes[i]];
        out[len] = 0;
        return len;
    }
    for (int i = 0; i < len; ++i) {
        if (pos >= room) return fail(out, out_size);
        unsigned char c = codes[i];
        unsigned char b;
        if (c != gsm_escape) {
            b = c < 128 ? gsm_to_latin1[c] : ' ';
        } else if (i + 1 < len) {
            unsigned char next = codes[++i];
            b = next < 128 ? gsm_ext_to_latin1[next] : ' ';
            CHARSET_DIAG(diag, "Escaped pcc[%d]: 1b %x to ISO: %x\n", i - 1, next, b);
        } else {
            b = ' ';  // an escape with nothing after it
        }
        out[pos++] = b;
    }
    out[pos] = 0;
    return pos;
}

int convert_ISO_to_7bit(const unsigned char* iso, int iso_len, unsigned char* out, int out_size)
{
    int shown = iso && iso_len > 0 ? iso_len : 0;
    CHARSET_DIAG(stderr, "converting ISO to 7 bit. sms text: [%.*s], iso size: %d, 7 bit buffer size: %d\n",
                 shown, iso ? reinterpret_cast<const char*>(iso) : "", iso_len, out_size);
    return map_ISO_to_7bit(configured_charset(), iso, iso_len, out, out_size, stderr);
}

int convert_7bit_to_ISO(const unsigned char* codes, int len, unsigned char* out, int out_size)
{
    return map_7bit_to_ISO(configured_charset(), codes, len, out, out_size, stderr);
}
