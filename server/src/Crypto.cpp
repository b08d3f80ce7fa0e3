#include "Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <cctype>
#include <stdexcept>

namespace ledgora::crypto {

namespace {
// argon2id at 19 MiB and two passes: the commonly recommended minimum, cheap enough that a
// two-core development machine signs in quickly and the tests stay fast.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19 * 1024 * 1024;

const std::string &dummyHash()
{
    static const std::string hash = hashPassword("ledgora-timing-equaliser");
    return hash;
}
} // namespace

void init()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string hashPassword(std::string_view password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out,
                              password.data(),
                              password.size(),
                              kOpsLimit,
                              kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool verifyPassword(std::string_view password, const std::string &hash)
{
    if (hash.rfind("$argon2id$", 0) != 0)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void verifyDummyPassword(std::string_view password)
{
    (void)verifyPassword(password, dummyHash());
}

std::string randomBytes(size_t count)
{
    std::string out(count, '\0');
    randombytes_buf(out.data(), count);
    return out;
}

std::string randomToken(size_t bytes)
{
    return base64UrlEncode(randomBytes(bytes));
}

std::string randomDigits(int digits)
{
    std::string out;
    for (int i = 0; i < digits; ++i)
        out += static_cast<char>('0' + randombytes_uniform(10));
    return out;
}

std::string uuidV4()
{
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0xf];
    }
    return out;
}

bool isUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string base64UrlEncode(std::string_view data)
{
    const size_t len = sodium_base64_encoded_len(data.size(),
                                                 sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(),
                      len,
                      reinterpret_cast<const unsigned char *>(data.data()),
                      data.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(len - 1); // drop the terminating zero
    return out;
}

bool base64UrlDecode(std::string_view text, std::string &out)
{
    out.assign(text.size(), '\0');
    size_t binLen = 0;
    const char *end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()),
                          out.size(),
                          text.data(),
                          text.size(),
                          nullptr,
                          &binLen,
                          &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING)
            != 0
        || end != text.data() + text.size())
        return false;
    out.resize(binLen);
    return true;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
    return out;
}

std::string hmacSha256(std::string_view key, std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(),
              key.data(),
              static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char *>(data.data()),
              data.size(),
              digest,
              &len))
        throw std::runtime_error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<char *>(digest), len);
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace ledgora::crypto
