#include "auth/AuthService.h"

#include "Crypto.h"
#include "DbPool.h"
#include "Jwt.h"
#include "auth/UserJson.h"
#include "mail/Outbox.h"

#include <cctype>
#include <chrono>
#include <ctime>

namespace ledgora::auth {

using nlohmann::json;

namespace {

constexpr int kCodeDigits = 6;
constexpr int kCodeLifetimeSeconds = 3600;
constexpr int kMaxCodeAttempts = 5;
// Wrong codes per account within an hour, across re-sent codes, before its code checks pause.
constexpr int kMaxCodeFailuresPerHour = 10;
constexpr int kCodePauseSeconds = 3600;
constexpr int kEmailIntervalSeconds = 60;
constexpr size_t kMaxPasswordLength = 72;
constexpr size_t kMinPasswordLength = 6;
// Sign-up data travels in every access token of the account: it stays small.
constexpr size_t kMaxUserDataBytes = 8 * 1024;

void checkUserDataSize(const json &meta)
{
    if (meta.dump().size() > kMaxUserDataBytes)
        throw AuthError(400, "validation_failed", "User data cannot be larger than 8 KiB");
}

std::string codeHash(const std::string &purpose, const std::string &email, const std::string &code)
{
    return crypto::sha256Hex(purpose + ":" + email + ":" + code);
}

std::string nowIso()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count()
        % 1000000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[64];
    std::snprintf(out, sizeof out, "%s.%06lldZ", buf, static_cast<long long>(micros));
    return out;
}

std::optional<json> userRowByEmail(pqxx::transaction_base &tx, const std::string &email, bool lock)
{
    auto r = tx.exec_params(std::string("select row_to_json(u)::text from auth.users u where email = $1")
                                + (lock ? " for update" : ""),
                            email);
    if (r.empty())
        return std::nullopt;
    return json::parse(r[0][0].as<std::string>());
}

std::optional<json> userRowById(pqxx::transaction_base &tx, const std::string &id)
{
    auto r = tx.exec_params("select row_to_json(u)::text from auth.users u where id = $1", id);
    if (r.empty())
        return std::nullopt;
    return json::parse(r[0][0].as<std::string>());
}

bool isConfirmed(const json &row)
{
    return row.contains("email_confirmed_at") && row["email_confirmed_at"].is_string();
}

bool isBanned(pqxx::transaction_base &tx, const std::string &userId)
{
    auto r = tx.exec_params("select coalesce(banned_until > now(), false) from auth.users where id = $1",
                            userId);
    return !r.empty() && r[0][0].as<bool>();
}

// Seconds still to wait before another e-mail of this kind may go to the user (0 = none).
int secondsUntilNextEmail(pqxx::transaction_base &tx, const std::string &userId, const char *column)
{
    auto r = tx.exec_params(std::string("select ceil(extract(epoch from ") + column
                                + " + interval '60 seconds' - now()))::int from auth.users where id = $1",
                            userId);
    if (r.empty() || r[0][0].is_null())
        return 0;
    return std::max(0, r[0][0].as<int>());
}

std::string passwordOf(const json &body, const char *key)
{
    if (!body.contains(key) || !body[key].is_string())
        return "";
    return body[key].get<std::string>();
}

// One more wrong code for the account. The count runs per hour from its first wrong code and
// survives new codes; the tenth within the hour voids the pending codes and pauses the checks.
void countWrongCode(pqxx::transaction_base &tx, const std::string &userId)
{
    auto r = tx.exec_params(
        "insert into ledgora_local.code_check_failures as f (user_id, window_started_at, failures) "
        "values ($1, now(), 1) on conflict (user_id) do update set "
        "window_started_at = case when f.window_started_at <= now() - interval '1 hour' then now() "
        "else f.window_started_at end, "
        "failures = case when f.window_started_at <= now() - interval '1 hour' then 1 else f.failures + 1 end "
        "returning failures",
        userId);
    if (r[0][0].as<int>() < kMaxCodeFailuresPerHour)
        return;
    tx.exec_params("update ledgora_local.code_check_failures set failures = 0, window_started_at = now(), "
                   "paused_until = now() + make_interval(secs => $2), notice_due = true where user_id = $1",
                   userId,
                   kCodePauseSeconds);
    tx.exec_params("delete from ledgora_local.one_time_codes where user_id = $1", userId);
}

} // namespace

// The shape check of a hosted auth server: local part, "@", a dotted host name.
std::string normaliseEmail(const json &value)
{
    if (!value.is_string() || value.get<std::string>().empty())
        throw AuthError(400, "validation_failed", "An email address is required");
    std::string email = value.get<std::string>();
    for (char &c : email)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (email.size() > 255)
        throw AuthError(400, "validation_failed", "An email address is too long");
    const auto at = email.find('@');
    bool ok = at != std::string::npos && at > 0 && at + 1 < email.size()
              && email.find('@', at + 1) == std::string::npos;
    if (ok) {
        static const std::string localChars = "!#$%&'*+/=?^_`{|}~.-";
        for (size_t i = 0; i < at && ok; ++i)
            ok = std::isalnum(static_cast<unsigned char>(email[i]))
                 || localChars.find(email[i]) != std::string::npos;
        const std::string domain = email.substr(at + 1);
        size_t labelStart = 0;
        while (ok && labelStart <= domain.size()) {
            const auto dot = domain.find('.', labelStart);
            const std::string label = domain.substr(labelStart, dot == std::string::npos ? std::string::npos : dot - labelStart);
            ok = !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-';
            for (char c : label)
                ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
            if (dot == std::string::npos)
                break;
            labelStart = dot + 1;
        }
    }
    if (!ok)
        throw AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    return email;
}

void checkPasswordPolicy(const std::string &password)
{
    if (password.size() > kMaxPasswordLength)
        throw AuthError(400, "validation_failed", "Password cannot be longer than 72 characters");
    if (password.size() < kMinPasswordLength)
        throw AuthError(422,
                        "weak_password",
                        "Password should be at least 6 characters.",
                        {{"weak_password", {{"reasons", {"length"}}}}});
}

AuthService::AuthService(DbPool &pool, const Settings &settings, MailSender *mailSender)
    : m_pool(pool)
    , m_settings(settings)
    , m_mailSender(mailSender)
    , m_issuer("http://" + settings.listenHost + ":" + std::to_string(settings.listenPort) + "/auth/v1")
{
}

void AuthService::wakeMail()
{
    if (m_mailSender)
        m_mailSender->wake();
}

void AuthService::sendCode(pqxx::transaction_base &tx,
                           const std::string &userId,
                           const std::string &email,
                           const std::string &purpose)
{
    const std::string code = crypto::randomDigits(kCodeDigits);
    // The mailbox's owner hears once that somebody kept entering wrong codes for the account.
    auto notice = tx.exec_params("update ledgora_local.code_check_failures set notice_due = false "
                                 "where user_id = $1 and notice_due returning 1",
                                 userId);
    const std::string warning =
        notice.empty() ? std::string()
                       : std::string("\nSomeone entered wrong codes for this account many times, so code "
                                     "checks were paused for an hour. If that was not you, nothing else "
                                     "is needed: your password was not changed.\n");
    tx.exec_params("insert into ledgora_local.one_time_codes (user_id, purpose, code_hash, expires_at) "
                   "values ($1, $2, $3, now() + make_interval(secs => $4)) "
                   "on conflict (user_id, purpose) do update set code_hash = excluded.code_hash, "
                   "expires_at = excluded.expires_at, failed_attempts = 0, created_at = now()",
                   userId,
                   purpose,
                   codeHash(purpose, email, code),
                   kCodeLifetimeSeconds);
    if (purpose == "signup") {
        tx.exec_params("update auth.users set confirmation_sent_at = now() where id = $1", userId);
        outbox::enqueue(tx,
                        email,
                        "Confirm your Ledgora Business account",
                        "Your Ledgora Business sign-up code is " + code + ".\n\n"
                            "Enter it in Ledgora Business to confirm " + email
                            + ". The code expires in one hour.\n"
                              "If you did not sign up, you can ignore this message.\n"
                            + warning);
    } else {
        tx.exec_params("update auth.users set recovery_sent_at = now() where id = $1", userId);
        outbox::enqueue(tx,
                        email,
                        "Reset your Ledgora Business password",
                        "Your Ledgora Business password reset code is " + code + ".\n\n"
                            "Enter it in Ledgora Business to choose a new password for " + email
                            + ". The code expires in one hour.\n"
                              "If you did not ask for this, you can ignore this message.\n"
                            + warning);
    }
}

json AuthService::sessionResponse(const json &userRow,
                                  const std::string &sessionId,
                                  const std::string &refreshToken,
                                  const std::string &method,
                                  long long authenticatedAt)
{
    const long long now = jwt::nowSeconds();
    const long long exp = now + m_settings.jwtExpirySeconds;
    const json user = userObject(userRow);
    const json claims = {
        {"iss", m_issuer},
        {"sub", user["id"]},
        {"aud", "authenticated"},
        {"exp", exp},
        {"iat", now},
        {"email", user["email"]},
        {"phone", ""},
        {"app_metadata", user["app_metadata"]},
        {"user_metadata", user["user_metadata"]},
        {"role", user["role"]},
        {"aal", "aal1"},
        {"amr", json::array({{{"method", method}, {"timestamp", authenticatedAt}}})},
        {"session_id", sessionId},
        {"is_anonymous", false},
    };
    return {{"access_token", jwt::sign(claims, m_settings.jwtSecret)},
            {"token_type", "bearer"},
            {"expires_in", m_settings.jwtExpirySeconds},
            {"expires_at", exp},
            {"refresh_token", refreshToken},
            {"user", user}};
}

json AuthService::issueSession(pqxx::transaction_base &tx, const std::string &userId, const std::string &method)
{
    const std::string sessionId = crypto::uuidV4();
    const std::string refreshToken = crypto::randomToken(32);
    auto r = tx.exec_params("insert into ledgora_local.sessions (id, user_id, auth_method) values ($1, $2, $3) "
                            "returning extract(epoch from authenticated_at)::bigint",
                            sessionId,
                            userId,
                            method);
    const long long authenticatedAt = r[0][0].as<long long>();
    tx.exec_params("insert into ledgora_local.refresh_tokens (token_hash, session_id) values ($1, $2)",
                   crypto::sha256Hex(refreshToken),
                   sessionId);
    auto u = tx.exec_params("update auth.users set last_sign_in_at = now(), updated_at = now() "
                            "where id = $1 returning row_to_json(users)::text",
                            userId);
    return sessionResponse(json::parse(u[0][0].as<std::string>()), sessionId, refreshToken, method, authenticatedAt);
}

json AuthService::signUp(const json &body)
{
    const std::string email = normaliseEmail(body.contains("email") ? body["email"] : json());
    if (!body.contains("password") || !body["password"].is_string()
        || body["password"].get<std::string>().empty())
        throw AuthError(400, "validation_failed", "Signup requires a valid password");
    const std::string password = body["password"].get<std::string>();
    checkPasswordPolicy(password);
    json data = json::object();
    if (body.contains("data") && !body["data"].is_null()) {
        if (!body["data"].is_object())
            throw AuthError(400, "validation_failed", "Sign-up data must be a JSON object");
        data = body["data"];
        checkUserDataSize(data);
    }
    // Hashing first keeps the answer time the same whether or not the address exists.
    const std::string hash = crypto::hashPassword(password);

    for (int attempt = 0;; ++attempt) {
        try {
            json result = m_pool.withConnection([&](pqxx::connection &conn) -> json {
                pqxx::work tx(conn);
                if (auto row = userRowByEmail(tx, email, true)) {
                    const std::string userId = (*row)["id"];
                    if (!m_settings.confirmEmail)
                        throw AuthError(422, "user_already_exists", "User already registered");
                    if (isConfirmed(*row))
                        return obfuscatedUser(email, data, nowIso());
                    // Not confirmed yet: the account stays exactly as its first sign-up made it
                    // (password and sign-up data), whoever signs the address up again, so nobody
                    // can take it over before the mailbox's owner confirms it. A fresh code goes
                    // to the address unless one went there within the minute (left silent), and
                    // the answer looks like a new sign-up's, so it tells nothing about the
                    // account that exists.
                    if (secondsUntilNextEmail(tx, userId, "confirmation_sent_at") == 0) {
                        sendCode(tx, userId, email, "signup");
                        tx.commit();
                        wakeMail();
                    }
                    return newLookingUser(email, data, nowIso());
                }
                json meta = data;
                if (!m_settings.confirmEmail)
                    meta["email_verified"] = true;
                pqxx::result r;
                try {
                    r = tx.exec_params(
                        "insert into auth.users (email, encrypted_password, raw_user_meta_data, "
                        "raw_app_meta_data, email_confirmed_at, aud, role) "
                        "values ($1, $2, $3::jsonb, '{\"provider\":\"email\",\"providers\":[\"email\"]}'::jsonb, "
                        "case when $4 then now() end, 'authenticated', 'authenticated') returning id::text",
                        email,
                        hash,
                        meta.dump(),
                        !m_settings.confirmEmail);
                } catch (const pqxx::unique_violation &) {
                    throw;
                } catch (const pqxx::sql_error &e) {
                    if (DbPool::isConnectionLoss(e))
                        throw;
                    // The new-user trigger refused the metadata: the hosted answer is a 500.
                    std::fprintf(stderr, "auth: sign-up insert failed: %s\n", e.what());
                    throw AuthError(500, "unexpected_failure", "Database error saving new user");
                }
                const std::string userId = r[0][0].as<std::string>();
                json answer;
                if (m_settings.confirmEmail) {
                    sendCode(tx, userId, email, "signup");
                    answer = userObject(*userRowById(tx, userId));
                } else {
                    answer = issueSession(tx, userId, "password");
                }
                tx.commit();
                wakeMail();
                return answer;
            });
            return result;
        } catch (const pqxx::unique_violation &) {
            // Two sign-ups for one address at once: the second sees the first's account.
            if (attempt >= 1)
                throw;
        }
    }
}

json AuthService::passwordGrant(const json &body)
{
    if (!body.contains("email") || !body["email"].is_string() || body["email"].get<std::string>().empty())
        throw AuthError(400, "validation_failed", "missing email or phone");
    std::string email = body["email"].get<std::string>();
    for (char &c : email)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string password = passwordOf(body, "password");

    auto row = m_pool.withConnection([&](pqxx::connection &conn) {
        pqxx::read_transaction tx(conn);
        return userRowByEmail(tx, email, false);
    });
    const std::string stored = row && (*row)["encrypted_password"].is_string()
                                   ? (*row)["encrypted_password"].get<std::string>()
                                   : "";
    if (stored.empty()) {
        crypto::verifyDummyPassword(password);
        throw AuthError(400, "invalid_credentials", "Invalid login credentials");
    }
    if (!crypto::verifyPassword(password, stored))
        throw AuthError(400, "invalid_credentials", "Invalid login credentials");
    if (!isConfirmed(*row))
        throw AuthError(400, "email_not_confirmed", "Email not confirmed");
    const std::string userId = (*row)["id"];
    return m_pool.withConnection([&](pqxx::connection &conn) {
        pqxx::work tx(conn);
        if (isBanned(tx, userId))
            throw AuthError(400, "user_banned", "User is banned");
        json session = issueSession(tx, userId, "password");
        tx.commit();
        return session;
    });
}

json AuthService::refreshGrant(const json &body)
{
    const std::string token = passwordOf(body, "refresh_token");
    if (token.size() < 12)
        throw AuthError(400, "validation_failed", "Refresh token is not valid");
    const std::string tokenHash = crypto::sha256Hex(token);

    return m_pool.withConnection([&](pqxx::connection &conn) -> json {
        pqxx::work tx(conn);
        auto used = tx.exec_params("update ledgora_local.refresh_tokens set revoked = true "
                                   "where token_hash = $1 and not revoked returning session_id::text",
                                   tokenHash);
        if (used.empty()) {
            auto known = tx.exec_params("select session_id::text from ledgora_local.refresh_tokens "
                                        "where token_hash = $1",
                                        tokenHash);
            if (known.empty())
                throw AuthError(400,
                                "refresh_token_not_found",
                                "Invalid Refresh Token: Refresh Token Not Found");
            // A token presented a second time may have been stolen: end its whole session.
            tx.exec_params("delete from ledgora_local.sessions where id = $1", known[0][0].as<std::string>());
            tx.commit();
            throw AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        }
        const std::string sessionId = used[0][0].as<std::string>();
        auto s = tx.exec_params("select user_id::text, auth_method, extract(epoch from authenticated_at)::bigint "
                                "from ledgora_local.sessions where id = $1 for update",
                                sessionId);
        if (s.empty())
            throw AuthError(400, "session_not_found", "Session not found");
        const std::string userId = s[0][0].as<std::string>();
        if (isBanned(tx, userId))
            throw AuthError(400, "user_banned", "User is banned");
        const std::string fresh = crypto::randomToken(32);
        tx.exec_params("insert into ledgora_local.refresh_tokens (token_hash, session_id) values ($1, $2)",
                       crypto::sha256Hex(fresh),
                       sessionId);
        tx.exec_params("update ledgora_local.sessions set refreshed_at = now() where id = $1", sessionId);
        auto user = userRowById(tx, userId);
        if (!user)
            throw AuthError(400, "session_not_found", "Session not found");
        tx.commit();
        return sessionResponse(*user, sessionId, fresh, s[0][1].as<std::string>(), s[0][2].as<long long>());
    });
}

json AuthService::verify(const json &body)
{
    const std::string type = passwordOf(body, "type");
    std::vector<std::string> purposes;
    if (type == "signup")
        purposes = {"signup"};
    else if (type == "email")
        purposes = {"signup", "recovery"};
    else if (type == "recovery" || type == "magiclink")
        purposes = {"recovery"};
    else if (type == "invite" || type == "email_change")
        purposes = {};
    else
        throw AuthError(400, "validation_failed", "Verify requires a verification type");
    if (body.contains("token_hash") && !body["token_hash"].is_null())
        throw AuthError(400,
                        "validation_failed",
                        "Verification by token hash is not supported here: send email and token");
    const std::string email = normaliseEmail(body.contains("email") ? body["email"] : json());
    const std::string code = passwordOf(body, "token");
    if (code.empty())
        throw AuthError(400, "validation_failed", "Verify requires a token or a token hash");

    const AuthError expired(403, "otp_expired", "Token has expired or is invalid");
    return m_pool.withConnection([&](pqxx::connection &conn) -> json {
        pqxx::work tx(conn);
        auto row = userRowByEmail(tx, email, true);
        if (!row)
            throw expired;
        const std::string userId = (*row)["id"];
        // While the account's code checks are paused, no code is checked, the right one neither.
        auto paused = tx.exec_params("select 1 from ledgora_local.code_check_failures "
                                     "where user_id = $1 and paused_until > now()",
                                     userId);
        if (!paused.empty())
            throw expired;
        std::string matched;
        for (const auto &purpose : purposes) {
            auto r = tx.exec_params("select code_hash, expires_at > now() from ledgora_local.one_time_codes "
                                    "where user_id = $1 and purpose = $2 for update",
                                    userId,
                                    purpose);
            if (r.empty())
                continue;
            if (r[0][1].as<bool>()
                && crypto::equalConstantTime(r[0][0].as<std::string>(), codeHash(purpose, email, code))) {
                matched = purpose;
                break;
            }
        }
        if (matched.empty()) {
            // A few wrong tries end the pending codes: six digits must not be guessable.
            for (const auto &purpose : purposes) {
                tx.exec_params("update ledgora_local.one_time_codes set failed_attempts = failed_attempts + 1 "
                               "where user_id = $1 and purpose = $2",
                               userId,
                               purpose);
                tx.exec_params("delete from ledgora_local.one_time_codes where user_id = $1 and purpose = $2 "
                               "and (failed_attempts >= $3 or expires_at <= now())",
                               userId,
                               purpose,
                               kMaxCodeAttempts);
            }
            countWrongCode(tx, userId);
            tx.commit();
            throw expired;
        }
        tx.exec_params("delete from ledgora_local.code_check_failures where user_id = $1 and not notice_due",
                       userId);
        tx.exec_params("delete from ledgora_local.one_time_codes where user_id = $1 and purpose = $2",
                       userId,
                       matched);
        // Either code proves the mailbox is the user's, so both confirm the address.
        tx.exec_params("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), "
                       "raw_user_meta_data = raw_user_meta_data || '{\"email_verified\": true}'::jsonb, "
                       "updated_at = now() where id = $1",
                       userId);
        if (isBanned(tx, userId))
            throw AuthError(400, "user_banned", "User is banned");
        json session = issueSession(tx, userId, "otp");
        tx.commit();
        return session;
    });
}

void AuthService::resend(const json &body)
{
    const std::string type = passwordOf(body, "type");
    if (type != "signup" && type != "email_change" && type != "sms" && type != "phone_change")
        throw AuthError(400,
                        "validation_failed",
                        "Missing one of these types: signup, email_change, sms, phone_change");
    const std::string email = normaliseEmail(body.contains("email") ? body["email"] : json());
    if (type != "signup")
        return; // no pending e-mail or phone changes exist on this server
    m_pool.withConnection([&](pqxx::connection &conn) {
        pqxx::work tx(conn);
        auto row = userRowByEmail(tx, email, true);
        // The same answer for every address, whether it has an account, a confirmed one or a
        // code sent within the minute: the address's state stays private.
        if (!row || isConfirmed(*row))
            return 0;
        const std::string userId = (*row)["id"];
        if (secondsUntilNextEmail(tx, userId, "confirmation_sent_at") > 0)
            return 0;
        sendCode(tx, userId, email, "signup");
        tx.commit();
        return 0;
    });
    wakeMail();
}

void AuthService::recover(const json &body)
{
    const std::string email = normaliseEmail(body.contains("email") ? body["email"] : json());
    m_pool.withConnection([&](pqxx::connection &conn) {
        pqxx::work tx(conn);
        // The same answer for every address (an account or none, a code sent within the
        // minute or not): nobody learns here whether an address has an account.
        auto row = userRowByEmail(tx, email, true);
        if (!row)
            return 0;
        const std::string userId = (*row)["id"];
        if (secondsUntilNextEmail(tx, userId, "recovery_sent_at") > 0)
            return 0;
        sendCode(tx, userId, email, "recovery");
        tx.commit();
        return 0;
    });
    wakeMail();
}

Caller AuthService::authenticate(const std::optional<std::string> &bearer)
{
    if (!bearer || bearer->empty())
        throw AuthError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    const auto verified = jwt::verify(*bearer, m_settings.jwtSecret, jwt::nowSeconds());
    if (!verified.ok())
        throw AuthError(403,
                        "bad_jwt",
                        "invalid JWT: unable to parse or verify signature, " + jwt::message(verified));
    Caller caller;
    caller.claims = verified.claims;
    if (!caller.claims.contains("sub") || !caller.claims["sub"].is_string())
        throw AuthError(403, "bad_jwt", "invalid claim: missing sub claim");
    caller.userId = caller.claims["sub"];
    if (!crypto::isUuid(caller.userId))
        throw AuthError(403, "bad_jwt", "invalid claim: sub claim must be a UUID");
    if (caller.claims.contains("session_id") && caller.claims["session_id"].is_string())
        caller.sessionId = caller.claims["session_id"];
    if (!crypto::isUuid(caller.sessionId))
        throw AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    m_pool.withConnection([&](pqxx::connection &conn) {
        pqxx::read_transaction tx(conn);
        auto r = tx.exec_params("select exists (select 1 from auth.users where id = $1::uuid), "
                                "exists (select 1 from ledgora_local.sessions where id = $2::uuid and user_id = $1::uuid)",
                                caller.userId,
                                caller.sessionId);
        if (!r[0][0].as<bool>())
            throw AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
        if (!r[0][1].as<bool>())
            throw AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
        return 0;
    });
    return caller;
}

json AuthService::getUser(const Caller &caller)
{
    return m_pool.withConnection([&](pqxx::connection &conn) {
        pqxx::read_transaction tx(conn);
        auto row = userRowById(tx, caller.userId);
        if (!row)
            throw AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
        return userObject(*row);
    });
}

json AuthService::updateUser(const Caller &caller, const json &body)
{
    if (body.contains("app_metadata") && !body["app_metadata"].is_null())
        throw AuthError(403, "not_admin", "Updating app_metadata requires admin privileges");
    std::optional<std::string> newPassword;
    if (body.contains("password") && !body["password"].is_null()) {
        if (!body["password"].is_string())
            throw AuthError(400, "validation_failed", "Password must be a string");
        newPassword = body["password"].get<std::string>();
        checkPasswordPolicy(*newPassword);
    }
    if (body.contains("data") && !body["data"].is_null() && !body["data"].is_object())
        throw AuthError(400, "validation_failed", "User data must be a JSON object");

    return m_pool.withConnection([&](pqxx::connection &conn) -> json {
        pqxx::work tx(conn);
        auto row = userRowById(tx, caller.userId);
        if (!row)
            throw AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
        if (body.contains("email") && body["email"].is_string()
            && normaliseEmail(body["email"]) != (*row).value("email", ""))
            throw AuthError(400,
                            "validation_failed",
                            "Changing the e-mail address of an account is not supported by this server");
        if (newPassword) {
            auto s = tx.exec_params("select auth_method from ledgora_local.sessions where id = $1::uuid",
                                    caller.sessionId);
            const bool recoverySession = !s.empty() && s[0][0].as<std::string>() == "otp";
            const std::string stored = (*row)["encrypted_password"].is_string()
                                           ? (*row)["encrypted_password"].get<std::string>()
                                           : "";
            if (!recoverySession) {
                const std::string current = passwordOf(body, "current_password");
                if (current.empty())
                    throw AuthError(400,
                                    "current_password_required",
                                    "Current password required when setting new password.");
                if (!crypto::verifyPassword(current, stored))
                    throw AuthError(400,
                                    "current_password_invalid",
                                    "Current password required when setting new password.");
            }
            if (!stored.empty() && crypto::verifyPassword(*newPassword, stored))
                throw AuthError(422,
                                "same_password",
                                "New password should be different from the old password.");
            tx.exec_params("update auth.users set encrypted_password = $2, updated_at = now() where id = $1",
                           caller.userId,
                           crypto::hashPassword(*newPassword));
            // A new password ends every other session and every pending code.
            tx.exec_params("delete from ledgora_local.sessions where user_id = $1 and id <> $2::uuid",
                           caller.userId,
                           caller.sessionId);
            tx.exec_params("delete from ledgora_local.one_time_codes where user_id = $1", caller.userId);
        }
        if (body.contains("data") && body["data"].is_object()) {
            // Keys set to null are removed; the others are merged in.
            json meta = (*row)["raw_user_meta_data"].is_object() ? (*row)["raw_user_meta_data"] : json::object();
            for (const auto &[key, value] : body["data"].items()) {
                if (value.is_null())
                    meta.erase(key);
                else
                    meta[key] = value;
            }
            checkUserDataSize(meta);
            tx.exec_params("update auth.users set raw_user_meta_data = $2::jsonb, updated_at = now() where id = $1",
                           caller.userId,
                           meta.dump());
        }
        auto fresh = userRowById(tx, caller.userId);
        tx.commit();
        return userObject(*fresh);
    });
}

void AuthService::logout(const Caller &caller, const std::string &scope)
{
    m_pool.withConnection([&](pqxx::connection &conn) {
        pqxx::work tx(conn);
        if (scope == "local")
            tx.exec_params("delete from ledgora_local.sessions where id = $1::uuid", caller.sessionId);
        else if (scope == "others")
            tx.exec_params("delete from ledgora_local.sessions where user_id = $1 and id <> $2::uuid",
                           caller.userId,
                           caller.sessionId);
        else
            tx.exec_params("delete from ledgora_local.sessions where user_id = $1", caller.userId);
        tx.commit();
        return 0;
    });
}

std::string AuthService::createConfirmedUser(pqxx::transaction_base &tx,
                                             const std::string &email,
                                             const std::string &password,
                                             const json &data)
{
    const std::string normalised = normaliseEmail(email);
    checkPasswordPolicy(password);
    if (auto row = userRowByEmail(tx, normalised, true))
        return (*row)["id"];
    json meta = data.is_object() ? data : json::object();
    meta["email_verified"] = true;
    auto r = tx.exec_params(
        "insert into auth.users (email, encrypted_password, raw_user_meta_data, raw_app_meta_data, "
        "email_confirmed_at, aud, role) values ($1, $2, $3::jsonb, "
        "'{\"provider\":\"email\",\"providers\":[\"email\"]}'::jsonb, now(), 'authenticated', 'authenticated') "
        "returning id::text",
        normalised,
        crypto::hashPassword(password),
        meta.dump());
    return r[0][0].as<std::string>();
}

} // namespace ledgora::auth
