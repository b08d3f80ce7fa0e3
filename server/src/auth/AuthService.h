#pragma once

#include "Config.h"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <optional>
#include <stdexcept>
#include <string>

namespace ledgora {

class DbPool;
class MailSender;

namespace auth {

// A refusal with the status, error code and message the auth API answers with.
struct AuthError : std::runtime_error
{
    AuthError(int status, std::string code, const std::string &message,
              nlohmann::json extra = nlohmann::json::object())
        : std::runtime_error(message)
        , status(status)
        , code(std::move(code))
        , extra(std::move(extra))
    {
    }
    int status;
    std::string code;
    nlohmann::json extra;
};

// The signed-in caller of a bearer route, checked against the database.
struct Caller
{
    nlohmann::json claims;
    std::string userId;
    std::string sessionId;
};

// Accounts, sessions and e-mailed codes. Every method runs in its own transaction and throws
// AuthError for refusals; anything else is a server fault.
class AuthService
{
public:
    AuthService(DbPool &pool, const Settings &settings, MailSender *mailSender);

    // Returns the user object (confirmation on) or a session (confirmation off).
    nlohmann::json signUp(const nlohmann::json &body);
    nlohmann::json passwordGrant(const nlohmann::json &body);
    nlohmann::json refreshGrant(const nlohmann::json &body);
    nlohmann::json verify(const nlohmann::json &body);
    void resend(const nlohmann::json &body);
    void recover(const nlohmann::json &body);

    Caller authenticate(const std::optional<std::string> &bearer);
    nlohmann::json getUser(const Caller &caller);
    nlohmann::json updateUser(const Caller &caller, const nlohmann::json &body);
    void logout(const Caller &caller, const std::string &scope);

    // For seed-demo: an account created as a sign-up would, already confirmed. Returns its id;
    // an existing account with that e-mail is returned as it is.
    static std::string createConfirmedUser(pqxx::transaction_base &tx,
                                           const std::string &email,
                                           const std::string &password,
                                           const nlohmann::json &data);

private:
    nlohmann::json issueSession(pqxx::transaction_base &tx,
                                const std::string &userId,
                                const std::string &method);
    nlohmann::json sessionResponse(const nlohmann::json &userRow,
                                   const std::string &sessionId,
                                   const std::string &refreshToken,
                                   const std::string &method,
                                   long long authenticatedAt);
    void sendCode(pqxx::transaction_base &tx,
                  const std::string &userId,
                  const std::string &email,
                  const std::string &purpose);
    void wakeMail();

    DbPool &m_pool;
    const Settings &m_settings;
    MailSender *m_mailSender;
    std::string m_issuer;
};

// Validation shared with seed-demo. Both throw AuthError.
std::string normaliseEmail(const nlohmann::json &value);
void checkPasswordPolicy(const std::string &password);

} // namespace auth
} // namespace ledgora
