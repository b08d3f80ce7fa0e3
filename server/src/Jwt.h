#pragma once

#include <nlohmann/json.hpp>

#include <string>

// HS256 JSON Web Tokens: the access tokens this server issues and checks.
namespace ledgora::jwt {

enum class Problem {
    None,
    Empty,        // nothing after "Bearer"
    PartCount,    // not three dot-separated parts
    Malformed,    // bad base64url or JSON, or not an object
    WrongAlg,     // header alg is not HS256 (never trust "none" or other algorithms)
    BadSignature,
    Expired,
    NotYetValid,
    IssuedInFuture,
};

struct Verified
{
    Problem problem = Problem::None;
    int parts = 0;
    nlohmann::json claims;

    bool ok() const { return problem == Problem::None; }
};

std::string sign(const nlohmann::json &claims, const std::string &secret);

// Checks signature and the time claims (exp, nbf, iat) with 30 s of allowed clock skew.
Verified verify(const std::string &token, const std::string &secret, long long now);

// The PostgREST-style message for a problem ("JWT expired", ...).
std::string message(const Verified &verified);

long long nowSeconds();

} // namespace ledgora::jwt
