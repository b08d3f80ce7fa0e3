#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Helpers for the HTTP tests of ledgora-backend: the stack named by the environment, a client
// that speaks to it, e-mailed codes read from the outbox, and extra server processes (other
// settings, a secret the test knows) on the same database.
namespace ledgora::test {

using nlohmann::json;

struct Response
{
    int status = 0;
    json body;        // parsed JSON, or null when the body is empty or not JSON
    std::string raw;
    httplib::Headers headers;

    std::string header(const std::string &name) const;
    // The auth error code of either shape.
    std::string code() const;
};

class Api
{
public:
    Api(std::string url, std::string key);

    // Headers every call gets: apikey, the API version, and Authorization when a token is set.
    Response get(const std::string &path, const httplib::Headers &extra = {}) const;
    Response post(const std::string &path, const json &body, const httplib::Headers &extra = {}) const;
    Response postRaw(const std::string &path, const std::string &body, const httplib::Headers &extra = {}) const;
    Response patch(const std::string &path, const json &body, const httplib::Headers &extra = {}) const;
    Response put(const std::string &path, const json &body, const httplib::Headers &extra = {}) const;
    Response del(const std::string &path, const httplib::Headers &extra = {}) const;

    Api withToken(const std::string &token) const;
    const std::string &key() const { return m_key; }
    const std::string &url() const { return m_url; }

private:
    httplib::Headers headers(const httplib::Headers &extra) const;
    Response wrap(const httplib::Result &result) const;

    std::string m_url;
    std::string m_key;
    std::string m_token;
};

// The stack under test (LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY, LEDGORA_DATABASE_URL).
// A missing variable fails the test run with a message naming it.
struct Stack
{
    std::string url;
    std::string key;
    std::string databaseUrl;
    std::string backendBinary; // LEDGORA_BACKEND_BIN, set by ctest
};
const Stack &stack();
// Call from main(): false (after printing why) when the environment does not name a stack.
bool stackConfigured();

// A ledgora-backend process of the test's own, on a free port, sharing the stack's database.
class ExtraServer
{
public:
    ExtraServer(std::vector<std::string> args, std::string jwtSecret = "");
    ~ExtraServer();
    ExtraServer(const ExtraServer &) = delete;
    ExtraServer &operator=(const ExtraServer &) = delete;

    Api api() const { return Api(m_url, m_key); }
    const std::string &jwtSecret() const { return m_secret; }

private:
    int m_pid = -1;
    std::string m_url;
    std::string m_key;
    std::string m_secret;
};

// A mail server that accepts everything and keeps the DATA of each message.
class FakeSmtp
{
public:
    FakeSmtp();
    ~FakeSmtp();
    int port() const { return m_port; }
    // Waits up to `seconds` for a message containing `text`; returns it, or "".
    std::string waitFor(const std::string &text, int seconds);

private:
    void serve();
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::thread m_thread;
};

std::string uniqueEmail(const std::string &tag);
// The newest e-mailed code for the address (six digits), or "" when none.
std::string latestCode(const std::string &email);
int outboxCount(const std::string &email);
// Runs SQL as the stack's superuser and returns the first column of the first row ("" if none).
std::string sqlValue(const std::string &sql, const std::vector<std::string> &params = {});
// Decodes the payload of a JWT without checking it.
json jwtPayload(const std::string &token);

// An owner account with its business, on a server without e-mail confirmation.
struct Owner
{
    std::string email;
    std::string password;
    std::string userId;
    std::string accessToken;
    std::string refreshToken;
    std::string businessId;
    std::string branchId;
};
Owner signUpOwner(const Api &api, const std::string &tag);

} // namespace ledgora::test
