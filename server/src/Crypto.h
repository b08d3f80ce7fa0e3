#pragma once

#include <string>
#include <string_view>

// Small wrappers over libsodium and OpenSSL: password hashes, random values, digests.
namespace ledgora::crypto {

// Call once before any other function (initialises libsodium).
void init();

// argon2id hash in the PHC string form ("$argon2id$v=19$m=...").
std::string hashPassword(std::string_view password);
// True when password matches the stored hash. A malformed hash never matches.
bool verifyPassword(std::string_view password, const std::string &hash);
// Burns the time of one verification; used for unknown e-mails so timing does not tell
// whether an account exists.
void verifyDummyPassword(std::string_view password);

std::string randomBytes(size_t count);
// URL-safe random token of `bytes` random bytes (base64url, no padding).
std::string randomToken(size_t bytes);
// A string of `digits` decimal digits, uniformly random.
std::string randomDigits(int digits);
// Random version-4 UUID, lower case.
std::string uuidV4();
// True for the 8-4-4-4-12 hexadecimal form.
bool isUuid(std::string_view text);

std::string base64UrlEncode(std::string_view data);
// Returns false on characters outside the base64url alphabet.
bool base64UrlDecode(std::string_view text, std::string &out);

std::string sha256Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

// Constant-time comparison of two strings of possibly different length.
bool equalConstantTime(std::string_view a, std::string_view b);

} // namespace ledgora::crypto
