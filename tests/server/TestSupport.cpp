/*
 * Gives HTTP tests a request client, extra server processes, a mail sink and direct database
 * lookups. stack() holds the settings read from the environment; ExtraServer and the SQL helpers
 * draw on it. A request builds its headers, goes out through a fresh client and ends in wrap(),
 * which turns the answer into a Response. stackConfigured() belongs first, because it also runs
 * crypto::init() ahead of the helpers that use crypto. Failed requests and failed server starts
 * are recorded as non-fatal GoogleTest failures, so a test carries on with an empty or partial
 * result.
 */
#include "TestSupport.h"

#include "Crypto.h"
#include "DbPool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <thread>

// POSIX leaves it to the program to declare this; ExtraServer copies the environment from it.
extern char **environ;

namespace ledgora::test {

// Names compare without regard to case and the first match wins. A missing header and one with an
// empty value both give "".
std::string Response::header(const std::string &name) const
{
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return "";
}

std::string Response::code() const
{
    // The body is null after a failed request or a non-JSON answer, so this check comes before the
    // key lookups. On a const json, operator[] needs the key to exist, hence contains() before
    // each read.
    if (!body.is_object())
        return "";
    // error_code wins over code, and only strings count: {"code":400,"error_code":"x"} gives "x",
    // while {"code":400} alone gives "".
    if (body.contains("error_code") && body["error_code"].is_string())
        return body["error_code"];
    if (body.contains("code") && body["code"].is_string())
        return body["code"];
    return "";
}

Api::Api(std::string url, std::string key)
    : m_url(std::move(url))
    , m_key(std::move(key))
{
}

// Returns a changed copy, so one Api can serve several users side by side. An empty token puts the
// copy back on the key for Authorization.
Api Api::withToken(const std::string &token) const
{
    Api copy = *this;
    copy.m_token = token;
    return copy;
}

httplib::Headers Api::headers(const httplib::Headers &extra) const
{
    httplib::Headers h = {{"apikey", m_key}, {"X-Supabase-Api-Version", "2024-01-01"}};
    // Without a user token the key itself is sent as the bearer token.
    h.emplace("Authorization", "Bearer " + (m_token.empty() ? m_key : m_token));
    for (const auto &[k, v] : extra) {
        // Headers is a multimap, so the default must be erased or both values would be sent. An
        // empty value therefore removes a header: {"Authorization", ""} sends none. If extra
        // repeats a name, only its last entry survives.
        h.erase(k);
        if (!v.empty())
            h.emplace(k, v);
    }
    return h;
}

Response Api::wrap(const httplib::Result &result) const
{
    Response r;
    if (!result) {
        // With no HTTP answer the status stays 0 and the body null, so later status checks in the
        // test fail too instead of crashing.
        ADD_FAILURE() << "no answer from " << m_url << ": " << httplib::to_string(result.error());
        return r;
    }
    r.status = result->status;
    r.raw = result->body;
    r.headers = result->headers;
    // The false argument makes parse() return a discarded value instead of throwing; that becomes
    // null below, while raw keeps the original text.
    r.body = json::parse(r.raw, nullptr, false);
    if (r.body.is_discarded())
        r.body = nullptr;
    return r;
}

namespace {
// Each request gets its own client, so no connection state carries over from one call to the next.
httplib::Client client(const std::string &url)
{
    httplib::Client c(url);
    c.set_read_timeout(30);
    c.set_tcp_nodelay(true);
    c.set_url_encode(false); // the tests write the query strings exactly as clients send them
    return c;
}
} // namespace

Response Api::get(const std::string &path, const httplib::Headers &extra) const
{
    return wrap(client(m_url).Get(path.c_str(), headers(extra)));
}

Response Api::post(const std::string &path, const json &body, const httplib::Headers &extra) const
{
    return postRaw(path, body.dump(), extra);
}

Response Api::postRaw(const std::string &path, const std::string &body, const httplib::Headers &extra) const
{
    return wrap(client(m_url).Post(path.c_str(), headers(extra), body, "application/json"));
}

Response Api::patch(const std::string &path, const json &body, const httplib::Headers &extra) const
{
    return wrap(client(m_url).Patch(path.c_str(), headers(extra), body.dump(), "application/json"));
}

Response Api::put(const std::string &path, const json &body, const httplib::Headers &extra) const
{
    return wrap(client(m_url).Put(path.c_str(), headers(extra), body.dump(), "application/json"));
}

Response Api::del(const std::string &path, const httplib::Headers &extra) const
{
    return wrap(client(m_url).Delete(path.c_str(), headers(extra)));
}

namespace {
Stack loadStack()
{
    auto env = [](const char *name) {
        const char *v = std::getenv(name);
        // Building a std::string from a null pointer is undefined, so an unset variable becomes
        // "", which stackConfigured() reports.
        return std::string(v ? v : "");
    };
    // The order must match the field order of Stack, since this is aggregate initialisation.
    return {env("LEDGORA_BACKEND_URL"),
            env("LEDGORA_BACKEND_PUBLISHABLE_KEY"),
            env("LEDGORA_DATABASE_URL"),
            env("LEDGORA_BACKEND_BIN")};
}
} // namespace

const Stack &stack()
{
    // Read once, on first use; later changes to the environment are not seen.
    static const Stack s = loadStack();
    return s;
}

bool stackConfigured()
{
    crypto::init();
    const Stack &s = stack();
    // The loop goes on after a missing variable, so one run names them all.
    bool ok = true;
    for (const auto &[name, value] : {std::pair{"LEDGORA_BACKEND_URL", s.url},
                                     std::pair{"LEDGORA_BACKEND_PUBLISHABLE_KEY", s.key},
                                     std::pair{"LEDGORA_DATABASE_URL", s.databaseUrl},
                                     std::pair{"LEDGORA_BACKEND_BIN", s.backendBinary}}) {
        if (value.empty()) {
            std::cerr << "FAIL: " << name
                      << " is not set. These tests need a running local stack: run them through "
                         "scripts/test, or export the lines of 'scripts/local-backend env' first.\n";
            ok = false;
        }
    }
    return ok;
}

namespace {
// Binding to port 0 lets the kernel pick an unused loopback port, and getsockname() reads back
// which one. The socket is closed again so that the server process can bind the port itself.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}
} // namespace

// Starts the server and returns once its health endpoint answers 200, or records a test failure if
// it exits or 20 seconds pass. The args follow "serve --listen", and an empty jwtSecret means a
// random one, readable through jwtSecret().
ExtraServer::ExtraServer(std::vector<std::string> args, std::string jwtSecret)
{
    const int port = freePort();
    m_url = "http://127.0.0.1:" + std::to_string(port);
    m_key = "sb_publishable_" + crypto::randomToken(16).substr(0, 22) + "_" + crypto::randomToken(6).substr(0, 8);
    m_secret = jwtSecret.empty() ? crypto::randomToken(48) : jwtSecret;

    std::vector<std::string> argv = {stack().backendBinary, "serve", "--listen", "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // Drops the LEDGORA_ settings of the test process, so the new server sees only the three
        // added below plus its arguments. rfind with position 0 matches only at the start of the
        // entry.
        if (entry.rfind("LEDGORA_", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("LEDGORA_DATABASE_URL=" + stack().databaseUrl);
    env.push_back("LEDGORA_JWT_SECRET=" + m_secret);
    env.push_back("LEDGORA_PUBLISHABLE_KEY=" + m_key);

    // These arrays point into the strings of argv and env, which must not change from here until
    // execve(). Both need the closing null pointer.
    std::vector<char *> cargv, cenv;
    for (auto &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto &e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // Its log goes next to the test binary (ctest runs in the build folder), not into the
    // test's own output.
    const std::string logPath = "extra-server-" + std::to_string(port) + ".log";
    m_pid = ::fork();
    if (m_pid == 0) {
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execve(cargv[0], cargv.data(), cenv.data());
        // Reached only when execve() fails. _Exit() ends the child without running the exit
        // handlers and static destructors it inherited from the test process.
        std::_Exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        httplib::Client c(m_url);
        auto r = c.Get("/auth/v1/health", {{"apikey", m_key}});
        if (r && r->status == 200)
            return;
        int status = 0;
        // Notices a server that has already exited, so the wait ends early. The pid is reaped by
        // this call and reset to -1, which keeps the destructor from signalling a number the
        // system may have reused.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the extra ledgora-backend on " << m_url << " did not start";
}

ExtraServer::~ExtraServer()
{
    // Still positive after a start that timed out, so that process is stopped as well. The
    // blocking waitpid() reaps it and lets it finish before the test goes on.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

FakeSmtp::FakeSmtp()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    ::listen(m_listen, 4);
    // Started last: serve() uses the listening socket, and clients can connect as soon as the
    // constructor returns.
    m_thread = std::thread([this] { serve(); });
}

FakeSmtp::~FakeSmtp()
{
    // The flag is set before shutdown() wakes the blocked accept(), so serve() finds it on its
    // next check. join() then waits for a session still open, which ends when the client quits or
    // disconnects.
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
}

// Runs on m_thread and handles one client at a time; others wait in the listen backlog.
void FakeSmtp::serve()
{
    while (!m_stopping) {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        // MSG_NOSIGNAL matters because writing to a client that has hung up would otherwise raise
        // SIGPIPE and end the test process.
        auto say = [fd](const std::string &line) { (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL); };
        say("220 fake ESMTP\r\n");
        std::string buffer, data;
        bool inData = false;
        char chunk[4096];
        for (;;) {
            const auto n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
            size_t eol;
            bool quit = false;
            // A recv() may hold several lines or part of one. After "DATA\r\nHel" the loop handles
            // DATA and leaves "Hel" in the buffer for the next chunk.
            while ((eol = buffer.find("\r\n")) != std::string::npos) {
                const std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 2);
                if (inData) {
                    if (line == ".") {
                        inData = false;
                        // waitFor() reads m_messages from the test's thread. The message is stored
                        // before the 250 reply, so it can be found once the client has its
                        // confirmation.
                        std::lock_guard lock(m_mutex);
                        m_messages.push_back(data);
                        data.clear();
                        say("250 queued\r\n");
                    } else {
                        // Lines are kept as sent, with "\n" in place of "\r\n"; a leading dot
                        // doubled by the client stays doubled.
                        data += line + "\n";
                    }
                } else if (line.rfind("DATA", 0) == 0) {
                    inData = true;
                    say("354 go ahead\r\n");
                } else if (line.rfind("QUIT", 0) == 0) {
                    say("221 bye\r\n");
                    // The break leaves only the line loop; the flag carries the exit to the recv()
                    // loop.
                    quit = true;
                    break;
                } else {
                    say("250 ok\r\n");
                }
            }
            if (quit)
                break;
        }
        ::close(fd);
    }
}

// Polls every 50 ms and returns the oldest match. Messages are not removed, so asking again for
// the same text returns the same one.
std::string FakeSmtp::waitFor(const std::string &text, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The inner block frees the lock before the sleep; otherwise serve() could hardly
            // store a new message.
            std::lock_guard lock(m_mutex);
            for (const auto &m : m_messages)
                if (m.find(text) != std::string::npos)
                    return m;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

std::string uniqueEmail(const std::string &tag)
{
    std::string suffix = crypto::randomToken(6).substr(0, 8);
    for (char &c : suffix)
        c = c == '_' ? 'u' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tag + "-" + suffix + "@test.example";
}

namespace {
// One connection for the whole test process, opened on first use. It carries one transaction at a
// time, so sqlValue() calls must not overlap across threads.
std::unique_ptr<pqxx::connection> &db()
{
    static std::unique_ptr<pqxx::connection> conn = DbPool::connect(stack().databaseUrl);
    return conn;
}
} // namespace

std::string sqlValue(const std::string &sql, const std::vector<std::string> &params)
{
    pqxx::work tx(*db());
    auto r = tx.exec_params(sql, pqxx::prepare::make_dynamic_params(params));
    // Makes changes by the statement visible to the server. The result stays readable, as pqxx
    // keeps the rows in it. If the statement throws, tx rolls back instead.
    tx.commit();
    if (r.empty() || r.columns() == 0 || r[0][0].is_null())
        return "";
    return r[0][0].as<std::string>();
}

std::string latestCode(const std::string &email)
{
    // Kept in a named variable because the smatch refers into this string.
    const std::string body = sqlValue(
        "select body from ledgora_local.outbox where to_address = lower($1) order by id desc limit 1", {email});
    std::smatch m;
    // The word boundaries reject longer digit runs: "1234567" does not match, "code 123456." gives
    // 123456.
    if (std::regex_search(body, m, std::regex("\\b([0-9]{6})\\b")))
        return m[1];
    return "";
}

int outboxCount(const std::string &email)
{
    // count(*) yields a row even when nothing matches, so stoi() gets "0" and not "".
    return std::stoi(sqlValue("select count(*) from ledgora_local.outbox where to_address = lower($1)", {email}));
}

json jwtPayload(const std::string &token)
{
    // With no dot, first + 1 wraps to 0 and the second search also finds nothing; the check below
    // stops before substr(). A wrong shape or bad base64url gives null, whereas text that is not
    // JSON gives a discarded value.
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    std::string decoded;
    if (first == std::string::npos || second == std::string::npos
        || !crypto::base64UrlDecode(token.substr(first + 1, second - first - 1), decoded))
        return nullptr;
    return json::parse(decoded, nullptr, false);
}

// Signs up, then looks up the branch with the new token. On failure the Owner comes back with only
// the fields filled so far; email and password are set in any case.
Owner signUpOwner(const Api &api, const std::string &tag)
{
    Owner o;
    o.email = uniqueEmail(tag);
    o.password = "owner-pass-1";
    const Response r = api.post("/auth/v1/signup",
                                {{"email", o.email},
                                 {"password", o.password},
                                 {"data",
                                  {{"account_type", "owner"},
                                   {"full_name", "Owner " + tag},
                                   {"business_name", "Shop " + tag},
                                   {"business_type", "Retail / Store"},
                                   {"business_address", "Road 1"},
                                   {"branch_name", "Main Branch"},
                                   {"currency_code", "KES"},
                                   {"currency_symbol", "KSh"}}}});
    EXPECT_EQ(r.status, 200) << r.raw;
    if (r.status != 200 || !r.body.contains("access_token"))
        return o;
    o.accessToken = r.body["access_token"];
    o.refreshToken = r.body["refresh_token"];
    o.userId = r.body["user"]["id"];
    // The Accept type is PostgREST's for a single object instead of an array, which is why the
    // fields can be read directly from the body.
    const Response branch = api.withToken(o.accessToken)
                                .get("/rest/v1/branches?select=id,business_id",
                                     {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(branch.status, 200) << branch.raw;
    if (branch.status == 200) {
        o.branchId = branch.body["id"];
        o.businessId = branch.body["business_id"];
    }
    return o;
}

} // namespace ledgora::test
