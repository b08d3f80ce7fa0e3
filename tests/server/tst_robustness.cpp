// ledgora-backend under strain: lost database connections, many clients at once.
#include "TestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace ledgora::test;

TEST(Robustness, ASeveredDatabaseConnectionIsReplaced)
{
    ExtraServer server({"--confirm-email", "false"});
    const Owner o = signUpOwner(server.api(), "severed");
    const Api api = server.api().withToken(o.accessToken);
    // Requests side by side leave several connections idle in the pool.
    {
        std::vector<std::thread> clients;
        for (int c = 0; c < 6; ++c)
            clients.emplace_back([&api] { EXPECT_EQ(api.get("/rest/v1/branches?select=id").status, 200); });
        for (std::thread &client : clients)
            client.join();
    }
    // What a database restart does to the pool: every server connection is cut at once.
    sqlValue("select count(pg_terminate_backend(pid)) from pg_stat_activity "
             "where backend_type = 'client backend' and pid <> pg_backend_pid() and datname = current_database()");
    // Not one request fails for the dead connections still idle in the pool.
    for (int i = 0; i < 4; ++i) {
        const Response read = api.get("/rest/v1/branches?select=id");
        EXPECT_EQ(read.status, 200) << read.raw;
    }
    const Response write = api.patch("/rest/v1/branches?id=eq." + o.branchId, {{"address", "After restart"}});
    EXPECT_EQ(write.status, 204) << write.raw;
    EXPECT_EQ(server.api().post("/auth/v1/token?grant_type=password", {{"email", o.email}, {"password", o.password}}).status, 200);
}

TEST(Robustness, ConcurrentClientsAllGetAnswers)
{
    ExtraServer server({"--confirm-email", "false", "--db-pool-size", "4"});
    const Owner o = signUpOwner(server.api(), "crowd");
    const Api api = server.api().withToken(o.accessToken);
    std::atomic<int> ok{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                const Response r = (i % 2)
                    ? api.get("/rest/v1/branches?select=id,name")
                    : api.post("/rest/v1/expenses",
                               {{"business_id", o.businessId}, {"branch_id", o.branchId}, {"title", "Crowd"}, {"amount", c}});
                (r.status == 200 || r.status == 201 ? ok : failed)++;
            }
        });
    for (auto &t : clients)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(ok.load(), 160);
    EXPECT_EQ(api.get("/rest/v1/expenses?select=id&title=eq.Crowd").body.size(), 80u);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!stackConfigured())
        return 1;
    return RUN_ALL_TESTS();
}
