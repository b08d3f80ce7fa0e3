#include "Jwt.h"

#include "Crypto.h"
#include "JsonDepth.h"

#include <chrono>

namespace ledgora::jwt {

namespace {
constexpr long long kSkewSeconds = 30;
}

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string sign(const nlohmann::json &claims, const std::string &secret)
{
    static const std::string header = crypto::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string signingInput = header + "." + crypto::base64UrlEncode(claims.dump());
    return signingInput + "." + crypto::base64UrlEncode(crypto::hmacSha256(secret, signingInput));
}

Verified verify(const std::string &token, const std::string &secret, long long now)
{
    Verified result;
    if (token.empty()) {
        result.problem = Problem::Empty;
        return result;
    }
    const auto firstDot = token.find('.');
    const auto secondDot = firstDot == std::string::npos ? firstDot : token.find('.', firstDot + 1);
    result.parts = 1;
    for (char c : token)
        result.parts += c == '.';
    if (result.parts != 3) {
        result.problem = Problem::PartCount;
        return result;
    }
    const std::string_view headerPart(token.data(), firstDot);
    const std::string_view payloadPart(token.data() + firstDot + 1, secondDot - firstDot - 1);
    const std::string_view signaturePart(token.data() + secondDot + 1,
                                         token.size() - secondDot - 1);

    std::string headerJson, payloadJson, signature;
    if (!crypto::base64UrlDecode(headerPart, headerJson)
        || !crypto::base64UrlDecode(payloadPart, payloadJson)
        || !crypto::base64UrlDecode(signaturePart, signature)) {
        result.problem = Problem::Malformed;
        return result;
    }
    const auto header = parseBoundedJson(headerJson);
    if (!header.is_object()) {
        result.problem = Problem::Malformed;
        return result;
    }
    if (!header.contains("alg") || header["alg"] != "HS256") {
        result.problem = Problem::WrongAlg;
        return result;
    }
    const std::string signingInput(token.data(), secondDot);
    if (!crypto::equalConstantTime(crypto::hmacSha256(secret, signingInput), signature)) {
        result.problem = Problem::BadSignature;
        return result;
    }
    auto claims = parseBoundedJson(payloadJson);
    if (!claims.is_object()) {
        result.problem = Problem::Malformed;
        return result;
    }
    auto number = [&](const char *name, long long &out) {
        if (!claims.contains(name) || !claims[name].is_number())
            return false;
        out = claims[name].get<long long>();
        return true;
    };
    long long value = 0;
    if (number("exp", value) && now > value + kSkewSeconds)
        result.problem = Problem::Expired;
    else if (number("nbf", value) && now + kSkewSeconds < value)
        result.problem = Problem::NotYetValid;
    else if (number("iat", value) && now + kSkewSeconds < value)
        result.problem = Problem::IssuedInFuture;
    result.claims = std::move(claims);
    return result;
}

std::string message(const Verified &verified)
{
    switch (verified.problem) {
    case Problem::None:
        return "";
    case Problem::Empty:
        return "Empty JWT is sent in Authorization header";
    case Problem::PartCount:
        return "Expected 3 parts in JWT; got " + std::to_string(verified.parts);
    case Problem::Malformed:
        return "JWT cryptographic operation failed";
    case Problem::WrongAlg:
        return "No suitable key or wrong key type";
    case Problem::BadSignature:
        return "JWT cryptographic operation failed";
    case Problem::Expired:
        return "JWT expired";
    case Problem::NotYetValid:
        return "JWT not yet valid";
    case Problem::IssuedInFuture:
        return "JWT issued at future";
    }
    return "";
}

} // namespace ledgora::jwt
