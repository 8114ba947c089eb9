// Owns the secrets of smsweb: password hashes (libsodium's pwhash strings), random tokens, the digest
// a token is kept as, and the constant-time comparison every token check goes through.
// May call: libsodium.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Must succeed once before anything else here is used (libsodium's own initialisation).
bool credentials_init();

// A pwhash string of the password (interactive limits: a sign-in should not take seconds); "" when
// libsodium cannot make one (out of memory).
std::string hash_password(std::string_view password);
bool password_matches(const std::string& stored_hash, std::string_view password);

// 32 random bytes as 64 lower-case hex digits.
std::string new_secret_token();

using token_digest = std::array<unsigned char, 32>;
// What is kept of a token: its BLAKE2b digest (crypto_generichash), never the token itself.
token_digest digest_of(std::string_view token);
std::string digest_hex(const token_digest& digest);
std::optional<token_digest> digest_from_hex(std::string_view hex);

// The comparison of digests: sodium_memcmp, whose time does not depend on where the bytes differ.
using digest_compare_fn = int (*)(const void*, const void*, size_t);
extern const digest_compare_fn digest_compare;

// Whether the token's digest is `stored`, compared with digest_compare.
bool token_matches(std::string_view token, const token_digest& stored);
