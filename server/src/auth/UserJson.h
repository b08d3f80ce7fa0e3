#pragma once

#include <nlohmann/json.hpp>

// The user object of the auth API, built from a row of auth.users (as row_to_json gives it).
namespace ledgora::auth {

nlohmann::json userObject(const nlohmann::json &row);

// What a sign-up for an already confirmed address answers while confirmation is on: looks like
// a fresh user, with a random id and no identities, so that the answer does not tell whether
// the address has an account (the client checks identities.length == 0).
nlohmann::json obfuscatedUser(const std::string &email, const nlohmann::json &data, const std::string &now);

// What a sign-up for an address whose account is not confirmed yet answers: the user object a
// new sign-up with this data would give (a random id, one identity, created now), so the answer
// tells nothing about the account that exists.
nlohmann::json newLookingUser(const std::string &email, const nlohmann::json &data, const std::string &now);

} // namespace ledgora::auth
