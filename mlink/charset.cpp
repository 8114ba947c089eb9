// Owns the 7-bit character set conversions (see charset.h and charset_tables.h).
#include "mlink/charset.h"

#include "common/conf.h"
#include "common/instance.h"
#include "common/log.h"
#include "mlink/charset_tables.h"

#include <string>
#include <sys/stat.h>

// The conversion diagnostics bypass the level-filtered log: they always go to the given stream.
#define CHARSET_DIAG(stream, fmt, ...)                                                                                 \
    do {                                                                                                               \
        if (stream)                                                                                                    \
            std::fprintf(stream, "debug: %s: %d: %s: " fmt, source_basename(__FILE__), __LINE__, __func__,             \
                         __VA_ARGS__);                                                                                 \
    } while (0)

namespace {

constexpr const char* api_conf = "/var/config/api.conf";

sevenbit_charset read_charset_setting()
{
    std::string value;
    if (get_conf_value(api_conf, "sevenbit-charset", value, 16) == 1 && value == "3gpp")
        return sevenbit_charset::gsm_3gpp;
    return sevenbit_charset::pccp437;
}

// The setting applies from the next call after api.conf changes, so it is looked up on every call;
// one stat(2) tells whether the file is still the one read last (inode, size and modification time
// to the nanosecond), which spares parsing it for every message.
struct charset_setting_cache {
    bool valid = false;
    std::string path;
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    sevenbit_charset set = sevenbit_charset::pccp437;
};

sevenbit_charset configured_charset()
{
    static charset_setting_cache cache;
    // The instance root can change between calls (each test has its own), so the path is part of the key.
    std::string path = instance_path(api_conf);
    struct stat st;
    bool present = ::stat(path.c_str(), &st) == 0;
    bool same = cache.valid && path == cache.path && present == cache.present &&
                (!present || (st.st_dev == cache.dev && st.st_ino == cache.ino && st.st_size == cache.size &&
                              st.st_mtim.tv_sec == cache.mtime.tv_sec && st.st_mtim.tv_nsec == cache.mtime.tv_nsec));
    if (same) return cache.set;
    cache = charset_setting_cache{};
    cache.valid = true;
    cache.path = std::move(path);
    cache.present = present;
    if (present) {
        cache.dev = st.st_dev;
        cache.ino = st.st_ino;
        cache.size = st.st_size;
        cache.mtime = st.st_mtim;
    }
    cache.set = present ? read_charset_setting() : sevenbit_charset::pccp437;
    return cache.set;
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

int map_ISO_to_7bit(sevenbit_charset set, const unsigned char* iso, int iso_len, unsigned char* out, int out_size,
                    FILE* diag)
{
    if (!usable(iso, iso_len, out, out_size)) return fail(out, out_size);
    // The PC set never yields the escape code (0x1B is a control and becomes a space).
    const unsigned char* table =
        set == sevenbit_charset::gsm_3gpp ? latin1_to_gsm.code.data() : pc_set_from_latin1.data();
    const int room = out_size - 1; // the closing NUL takes the last byte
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
        CHARSET_DIAG(diag, "Error! 7 bit buffer overflow. pcc_pos: %d, 7 bit buffer size: %d\n", out_size, out_size);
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
        for (int i = 0; i < len; ++i)
            out[i] = pc_set_to_latin1[codes[i]];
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
            b = ' '; // an escape with nothing after it
        }
        out[pos++] = b;
    }
    out[pos] = 0;
    return pos;
}

int map_ISO_to_GSM(sevenbit_charset set, const unsigned char* iso, int iso_len, unsigned char* out, int out_size,
                   FILE* diag)
{
    if (set == sevenbit_charset::gsm_3gpp || !usable(iso, iso_len, out, out_size))
        return map_ISO_to_7bit(sevenbit_charset::gsm_3gpp, iso, iso_len, out, out_size, diag);
    std::string narrowed(static_cast<size_t>(iso_len), ' ');
    for (int i = 0; i < iso_len; ++i)
        narrowed[static_cast<size_t>(i)] = static_cast<char>(pc_set_from_latin1[iso[i]]);
    return map_ISO_to_7bit(sevenbit_charset::gsm_3gpp, reinterpret_cast<const unsigned char*>(narrowed.data()), iso_len,
                           out, out_size, diag);
}

int map_GSM_to_ISO(sevenbit_charset set, const unsigned char* codes, int len, unsigned char* out, int out_size,
                   FILE* diag)
{
    if (set == sevenbit_charset::gsm_3gpp || !usable(codes, len, out, out_size))
        return map_7bit_to_ISO(sevenbit_charset::gsm_3gpp, codes, len, out, out_size, diag);
    // Plain ASCII of what the codes say. An escape pair counts only when it is one of the eight ASCII
    // characters of the extension table: the euro sign is no plain "e" here, it is a space.
    const int room = out_size - 1;
    int pos = 0;
    for (int i = 0; i < len; ++i) {
        if (pos >= room) return fail(out, out_size);
        unsigned char c = codes[i] & 0x7F;
        unsigned char b = gsm_to_latin1[c];
        if (c == gsm_escape) {
            unsigned char next = i + 1 < len ? codes[++i] & 0x7F : 0;
            b = gsm_ext_to_latin1[next] != gsm_to_latin1[next] ? gsm_ext_to_latin1[next] : ' ';
        }
        out[pos++] = pc_set_to_latin1[b];
    }
    out[pos] = 0;
    return pos;
}

sevenbit_charset sevenbit_charset_setting()
{
    return configured_charset();
}

int convert_ISO_to_7bit(const unsigned char* iso, int iso_len, unsigned char* out, int out_size)
{
    int shown = iso && iso_len > 0 ? iso_len : 0;
    CHARSET_DIAG(stderr, "converting ISO to 7 bit. sms text: [%.*s], iso size: %d, 7 bit buffer size: %d\n", shown,
                 iso ? reinterpret_cast<const char*>(iso) : "", iso_len, out_size);
    return map_ISO_to_7bit(configured_charset(), iso, iso_len, out, out_size, stderr);
}

int convert_7bit_to_ISO(const unsigned char* codes, int len, unsigned char* out, int out_size)
{
    return map_7bit_to_ISO(configured_charset(), codes, len, out, out_size, stderr);
}

int convert_ISO_to_GSM(const unsigned char* iso, int iso_len, unsigned char* out, int out_size)
{
    return map_ISO_to_GSM(configured_charset(), iso, iso_len, out, out_size, stderr);
}

int convert_GSM_to_ISO(const unsigned char* codes, int len, unsigned char* out, int out_size)
{
    return map_GSM_to_ISO(configured_charset(), codes, len, out, out_size, stderr);
}
