// Owns the secrets of smsweb (see credentials.h).
#include "tools/smsweb/credentials.h"

#include <sodium.h>

// Wraps libsodium for two kinds of secret. A password gets a slow, salted hash, because people
// choose guessable ones; a token is 32 random bytes, so a fast digest without a key is enough to
// store and compare it. credentials_init must succeed before the other functions are used.
const digest_compare_fn digest_compare = sodium_memcmp;

bool credentials_init()
{
    return sodium_init() >= 0;
}

std::string hash_password(std::string_view password)
{
    char out[crypto_pwhash_STRBYTES];
    // This can fail when the memory for the hash cannot be had. password_matches refuses the empty
    // string returned then, so it never admits anyone.
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return "";
    return out;
}

bool password_matches(const std::string& stored_hash, std::string_view password)
{
    if (stored_hash.empty() || stored_hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_secret_token()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // 32 bytes become 64 hex digits, and one more char holds the closing null.
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

token_digest digest_of(std::string_view token)
{
    token_digest d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return d;
}

std::string digest_hex(const token_digest& digest)
{
    char hex[2 * sizeof(token_digest) + 1];
    sodium_bin2hex(hex, sizeof hex, digest.data(), digest.size());
    return hex;
}

std::optional<token_digest> digest_from_hex(std::string_view hex)
{
    token_digest d{};
    size_t length = 0;
    const char* end = nullptr;
    // Because `end` is passed, sodium_hex2bin can stop at a character that is not hex and still
    // return 0; the test of `length` catches that.
    if (hex.size() != 2 * d.size() ||
        sodium_hex2bin(d.data(), d.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 || length != d.size())
        return std::nullopt;
    return d;
}

bool token_matches(std::string_view token, const token_digest& stored)
{
    token_digest presented = digest_of(token);
    return digest_compare(presented.data(), stored.data(), presented.size()) == 0;
}
