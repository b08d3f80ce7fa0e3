// ledgora-backend against hostile requests: JSON nested without end, chunked and header floods,
// slow and busy clients, and Range headers. Every flood is a bounded loop on loopback against a
// server of the test's own, so that a fault takes down only that server.
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

using namespace ledgora::test;
using Clock = std::chrono::steady_clock;

namespace {

int portOf(const std::string &url)
{
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// A raw TCP connection to the server, optionally from another loopback address.
class RawClient
{
public:
    explicit RawClient(const std::string &url, const char *from = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(portOf(url)));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }

    bool send(const std::string &data)
    {
        size_t off = 0;
        while (off < data.size()) {
            const ssize_t n = ::send(m_fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += size_t(n);
        }
        return true;
    }

    // Everything up to the end of the answer's head (or what arrived until the connection
    // closed or `seconds` passed).
    std::string readHead(double seconds)
    {
        std::string in;
        const auto deadline = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
        while (in.find("\r\n\r\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, size_t(n));
        }
        return in;
    }

    // True when the server closed the connection within `seconds`.
    bool closedWithin(double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return false;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

int statusOf(const std::string &head)
{
    if (head.rfind("HTTP/1.1 ", 0) != 0 || head.size() < 12)
        return 0;
    return std::stoi(head.substr(9, 3));
}

// Sends `produce()` pieces until it returns "" or the server stops reading, while another thread
// waits for the answer. Returns the answer's head.
std::string floodAndRead(RawClient &client, const std::function<std::string()> &produce, double seconds = 20)
{
    auto answer = std::async(std::launch::async, [&] { return client.readHead(seconds); });
    for (;;) {
        if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            break;
        const std::string piece = produce();
        if (piece.empty() || !client.send(piece))
            break;
    }
    return answer.get();
}

// Wall time of one health check from a new connection, in seconds (99 when it fails).
double healthCheckSeconds(const Api &api)
{
    const auto start = Clock::now();
    httplib::Client c(api.url());
    c.set_connection_timeout(10);
    c.set_read_timeout(10);
    auto r = c.Get("/auth/v1/health", {{"apikey", api.key()}});
    if (!r || r->status != 200)
        return 99;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(Hardening, JsonNestedWithoutEndIsRefusedAndTheServerLives)
{
    ExtraServer server({"--confirm-email", "false"});
    const Api api = server.api();
    const Owner o = signUpOwner(api, "deep");
    const Api user = api.withToken(o.accessToken);
    const std::string deep = nested(100000);

    struct Case
    {
        const char *name;
        Response response;
        int status;
        const char *code;
    };
    const std::vector<Case> cases = {
        {"sign-up data", api.postRaw("/auth/v1/signup",
                                     R"({"email":")" + uniqueEmail("deep") + R"(","password":"deep-pass-1","data":{"x":)"
                                         + deep + "}}"),
         400, "bad_json"},
        {"REST insert", user.postRaw("/rest/v1/expenses", R"({"title":)" + deep + "}"), 400, "PGRST102"},
        {"RPC arguments", user.postRaw("/rest/v1/rpc/record_login", R"({"p":)" + deep + "}"), 400, "PGRST102"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.response.status, c.status) << c.name << ": " << c.response.raw.substr(0, 200);
        EXPECT_EQ(c.response.code(), c.code) << c.name;
    }
    const Response put = user.put("/auth/v1/user", json::parse(R"({"data":{"x":)" + nested(200) + "}}"));
    EXPECT_EQ(put.status, 400) << put.raw.substr(0, 200);
    EXPECT_NE(put.raw.find("deeper than 64"), std::string::npos) << put.raw.substr(0, 200);

    // Nesting within the limit is accepted and written back out.
    const Response shallow = user.put("/auth/v1/user", json::parse(R"({"data":{"x":)" + nested(60) + "}}"));
    EXPECT_EQ(shallow.status, 200) << shallow.raw.substr(0, 200);
    EXPECT_LT(healthCheckSeconds(api), 2.0) << "the server must still answer";
}

TEST(Hardening, ChunkedBodiesCountAgainstTheBodyLimit)
{
    ExtraServer server({});
    const std::string url = server.api().url();
    // Four floods at once, each offering 16 MiB in 64 KiB chunks and no key: the server reads
    // at most a little over 1 MiB of each before answering 413.
    std::vector<std::future<std::pair<std::string, size_t>>> floods;
    for (int i = 0; i < 4; ++i)
        floods.push_back(std::async(std::launch::async, [url] {
            RawClient client(url);
            size_t sent = 0;
            const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
            const std::string head = "POST /auth/v1/signup HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n";
            bool first = true;
            std::string answer = floodAndRead(client, [&]() -> std::string {
                if (first) {
                    first = false;
                    return head;
                }
                if (sent >= 16u * 1024 * 1024)
                    return "";
                sent += 0x10000;
                return chunk;
            });
            return std::make_pair(answer, sent);
        }));
    for (auto &f : floods) {
        const auto [answer, sent] = f.get();
        EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 300);
        EXPECT_NE(answer.find("request_too_large"), std::string::npos) << answer.substr(0, 300);
    }
    // A chunked body within the limit is decoded and served like any other.
    RawClient client(url);
    const std::string body = R"({"email":"x"})";
    ASSERT_TRUE(client.send("POST /auth/v1/signup HTTP/1.1\r\nHost: x\r\napikey: " + server.api().key()
                            + "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n" + body.substr(0, 5) + "\r\n"
                            + std::to_string(body.size() - 5) + "\r\n" + body.substr(5) + "\r\n0\r\n\r\n"));
    const std::string answer = client.readHead(10);
    EXPECT_EQ(statusOf(answer), 400) << answer;
    EXPECT_LT(healthCheckSeconds(server.api()), 2.0);
}

TEST(Hardening, HeaderFloodsAreRefused)
{
    ExtraServer server({});
    const std::string url = server.api().url();
    struct Case
    {
        const char *name;
        std::string head;
        int status;
    };
    std::string manyLines = "GET /auth/v1/health HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 50000; ++i)
        manyLines += "X-Filler-" + std::to_string(i) + ": y\r\n";
    const std::vector<Case> cases = {
        {"50,000 header lines", manyLines + "\r\n", 431},
        {"one header line of 64 KiB", "GET /auth/v1/health HTTP/1.1\r\nX-Big: " + std::string(65536, 'b') + "\r\n\r\n", 431},
        {"101 header lines", [] {
             std::string h = "GET /auth/v1/health HTTP/1.1\r\n";
             for (int i = 0; i < 101; ++i)
                 h += "X-" + std::to_string(i) + ": y\r\n";
             return h + "\r\n";
         }(), 431},
        {"a request line of 16 KiB", "GET /" + std::string(16384, 'p') + " HTTP/1.1\r\n\r\n", 414},
        {"a Content-Length over 1 MiB", "POST /auth/v1/signup HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", 413},
        {"Content-Length and chunked together", "POST /auth/v1/signup HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"an unknown transfer coding", "POST /auth/v1/signup HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"a folded header line", "GET /auth/v1/health HTTP/1.1\r\nX-A: b\r\n  c\r\n\r\n", 400},
    };
    for (const auto &c : cases) {
        RawClient client(url);
        size_t offset = 0;
        const std::string answer = floodAndRead(client, [&]() -> std::string {
            if (offset >= c.head.size())
                return "";
            const std::string piece = c.head.substr(offset, 65536);
            offset += piece.size();
            return piece;
        });
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.substr(0, 300);
    }
    // A head within the limits, apikey and all, is answered.
    std::string fine = "GET /auth/v1/health HTTP/1.1\r\napikey: " + server.api().key() + "\r\n";
    for (int i = 0; i < 90; ++i)
        fine += "X-" + std::to_string(i) + ": y\r\n";
    RawClient client(url);
    ASSERT_TRUE(client.send(fine + "\r\n"));
    EXPECT_EQ(statusOf(client.readHead(5)), 200);
}

TEST(Hardening, SlowAndIdleClientsNeitherHoldWorkersNorStayForever)
{
    // Eight workers, and more slow and idle clients than that.
    ExtraServer server({"--threads", "8"});
    const Api api = server.api();
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 30; ++i) {
        slow.push_back(std::make_unique<RawClient>(api.url()));
        ASSERT_TRUE(slow.back()->send("GET /auth/v1/health HTTP/1.1\r\nX-Slow: 1\r\n"));
    }
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 30; ++i)
        idle.push_back(std::make_unique<RawClient>(api.url()));
    // Each slow client keeps sending one header line a second.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int second = 0; second < 10 && !stop; ++second) {
            for (auto &c : slow)
                c->send("X-More: " + std::to_string(second) + "\r\n");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    // A new client is answered at once.
    EXPECT_LT(healthCheckSeconds(api), 1.0);
    // A head that is not complete five seconds after its first byte is answered 408 and closed;
    // a connection that stays idle is closed after five seconds too.
    const auto start = Clock::now();
    const std::string answer = slow.front()->readHead(9);
    EXPECT_EQ(statusOf(answer), 408) << answer;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 8.0);
    EXPECT_TRUE(idle.front()->closedWithin(2));
    stop = true;
    trickle.join();
    EXPECT_LT(healthCheckSeconds(api), 1.0);
}

TEST(Hardening, ConnectionsPerClientAreCapped)
{
    // Room for 40 connections, 10 of them per client address.
    ExtraServer server({"--max-connections", "40"});
    const Api api = server.api();
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 10; ++i) {
        stalled.push_back(std::make_unique<RawClient>(api.url()));
        ASSERT_TRUE(stalled.back()->send("GET /auth/v1/health HTTP/1.1\r\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Another address is not affected by this one's share.
    RawClient other(api.url(), "127.0.0.2");
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.send("GET /auth/v1/health HTTP/1.1\r\napikey: " + api.key() + "\r\n\r\n"));
    EXPECT_EQ(statusOf(other.readHead(1.0)), 200);
    // At its share, a client's new connection takes the place of its oldest stalled one.
    EXPECT_LT(healthCheckSeconds(api), 1.0);
    EXPECT_TRUE(stalled.front()->closedWithin(1));
    EXPECT_FALSE(stalled.back()->closedWithin(0.2));
}

TEST(Hardening, BusyKeepAliveClientsDoNotStarveANewOne)
{
    ExtraServer server({"--threads", "4"});
    const Api api = server.api();
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> busy;
    for (int i = 0; i < 24; ++i)
        busy.emplace_back([&] {
            httplib::Client c(api.url());
            c.set_keep_alive(true);
            c.set_read_timeout(10);
            const auto end = Clock::now() + std::chrono::seconds(4);
            while (!stop && Clock::now() < end)
                if (auto r = c.Get("/auth/v1/health", {{"apikey", api.key()}}); r && r->status == 200)
                    ++answered;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double worst = 0;
    for (int i = 0; i < 5; ++i)
        worst = std::max(worst, healthCheckSeconds(api));
    stop = true;
    for (auto &t : busy)
        t.join();
    EXPECT_LT(worst, 1.0) << "a new client waited behind the busy ones";
    EXPECT_GT(answered.load(), 100);
}

TEST(Hardening, RangeHeadersCountRowsAndNeverCutTheJson)
{
    ExtraServer server({"--confirm-email", "false"});
    const Owner o = signUpOwner(server.api(), "range");
    const Api user = server.api().withToken(o.accessToken);
    for (const char *title : {"One", "Two", "Three"})
        ASSERT_EQ(user.post("/rest/v1/expenses",
                            {{"business_id", o.businessId}, {"branch_id", o.branchId}, {"title", title}, {"amount", 1}})
                      .status,
                  201);
    struct Case
    {
        const char *range;
        size_t rows;
    };
    for (const Case &c : {Case{"0-9223372036854775807", 3}, Case{"1-99999999999999999999", 2}, Case{"0-0", 1},
                          Case{"bytes=0-9", 3}, Case{"rows", 3}}) {
        const Response r = user.get("/rest/v1/expenses?select=title&order=created_at", {{"Range", c.range}});
        EXPECT_EQ(r.status, 200) << c.range << ": " << r.raw;
        ASSERT_TRUE(r.body.is_array()) << c.range << ": " << r.raw;
        EXPECT_EQ(r.body.size(), c.rows) << c.range;
        size_t contentRanges = 0;
        for (const auto &[name, value] : r.headers)
            contentRanges += strcasecmp(name.c_str(), "Content-Range") == 0;
        EXPECT_EQ(contentRanges, 1u) << c.range;
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!stackConfigured())
        return 1;
    return RUN_ALL_TESTS();
}
