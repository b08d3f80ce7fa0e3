// Throughput of ledgora-backend against the same SQL run directly with libpqxx.
//
// Two workloads, each for --seconds with --clients concurrent clients:
//   select    GET /rest/v1/sales?select=...&branch_id=eq.<branch>&order=created_at.desc&limit=50
//   checkout  POST /rest/v1/rpc/checkout_sale (one line, a random product of the branch)
//   lookup    GET /rest/v1/branches?select=id,name&id=eq.<branch> (almost no database work: it
//             shows the fixed cost the server adds to every request)
// "direct" runs what the server runs for the request, on one connection per client: a
// transaction, the role and claims of the signed-in cashier (row security applies the same),
// the statement, commit. The select statement is built by the server's own query translator,
// so both sides run identical SQL. "bare" is the select alone, as the database owner without
// row security, for orientation.
//
// Environment: LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY, LEDGORA_DATABASE_URL of a
// stack seeded with `seed-demo --scale 50`.
#include "Crypto.h"
#include "DbPool.h"
#include "rest/Catalog.h"
#include "rest/QueryParser.h"
#include "rest/SqlBuilder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

using namespace ledgora;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Result
{
    long long ok = 0;
    long long failed = 0;
    double seconds = 0;
    double opsPerSecond() const { return ok / seconds; }
};

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    if (!v || !*v) {
        std::cerr << "bench_server: " << name << " is not set (export the lines of scripts/local-backend env)\n";
        std::exit(2);
    }
    return v;
}

// The e-mail and password of `role` from the stack's demo logins ("ROLE EMAIL PASSWORD" lines,
// the file named by LEDGORA_DEMO_LOGINS): seed-demo makes the passwords at random.
std::pair<std::string, std::string> demoLogin(const std::string &role)
{
    const std::string path = env("LEDGORA_DEMO_LOGINS");
    std::ifstream in(path);
    std::string r, email, password;
    while (in >> r >> email >> password)
        if (r == role)
            return {email, password};
    std::cerr << "bench_server: no " << role << " login in " << path << "\n";
    std::exit(2);
}

// Runs `op(client index, rng)` from `clients` threads until the time is up.
template<typename Op>
Result runFor(int clients, int seconds, Op op)
{
    std::atomic<long long> ok{0}, failed{0};
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            std::mt19937 rng(1234 + c);
            auto state = op.prepare(c);
            while (Clock::now() < deadline)
                (op.run(state, rng) ? ok : failed)++;
        });
    for (auto &t : threads)
        t.join();
    Result r;
    r.ok = ok;
    r.failed = failed;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

struct Context
{
    std::string url, key, databaseUrl;
    std::string token;
    json claims;
    std::string businessId, branchId;
    std::vector<std::string> productIds;
    std::string selectPath, lookupPath;
    rest::Statement selectStatement, lookupStatement;
};

struct HttpSelect
{
    const Context &ctx;
    const std::string &path;
    std::unique_ptr<httplib::Client> prepare(int) const
    {
        auto c = std::make_unique<httplib::Client>(ctx.url);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_url_encode(false);
        return c;
    }
    bool run(std::unique_ptr<httplib::Client> &c, std::mt19937 &) const
    {
        auto r = c->Get(path.c_str(), {{"apikey", ctx.key}, {"Authorization", "Bearer " + ctx.token}});
        return r && r->status == 200;
    }
};

struct HttpCheckout
{
    const Context &ctx;
    std::unique_ptr<httplib::Client> prepare(int) const
    {
        auto c = std::make_unique<httplib::Client>(ctx.url);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        return c;
    }
    bool run(std::unique_ptr<httplib::Client> &c, std::mt19937 &rng) const
    {
        const std::string &product = ctx.productIds[rng() % ctx.productIds.size()];
        const json body = {{"p_business_id", ctx.businessId},
                           {"p_branch_id", ctx.branchId},
                           {"p_payment_method", "Cash"},
                           {"p_lines", json::array({{{"product_id", product}, {"quantity", 1}}})}};
        auto r = c->Post("/rest/v1/rpc/checkout_sale",
                         {{"apikey", ctx.key}, {"Authorization", "Bearer " + ctx.token}},
                         body.dump(),
                         "application/json");
        return r && r->status == 200;
    }
};

// What the server does inside its transaction before the statement.
void applyCashier(pqxx::transaction_base &tx, const Context &ctx, const char *method, const char *path)
{
    tx.exec_params("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                   "set_config('request.method', $3, true), set_config('request.path', $4, true)",
                   "authenticated", ctx.claims.dump(), method, path);
}

struct DirectSelect
{
    const Context &ctx;
    const rest::Statement &statement;
    bool bare = false;
    std::unique_ptr<pqxx::connection> prepare(int) const { return DbPool::connect(ctx.databaseUrl); }
    bool run(std::unique_ptr<pqxx::connection> &conn, std::mt19937 &) const
    {
        const auto &s = statement;
        if (bare) {
            pqxx::nontransaction tx(*conn);
            tx.exec_params(s.sql, pqxx::prepare::make_dynamic_params(s.params));
            return true;
        }
        pqxx::read_transaction tx(*conn);
        applyCashier(tx, ctx, "GET", "/rest/v1/sales");
        tx.exec_params(s.sql, pqxx::prepare::make_dynamic_params(s.params));
        tx.commit();
        return true;
    }
};

struct DirectCheckout
{
    const Context &ctx;
    std::unique_ptr<pqxx::connection> prepare(int) const { return DbPool::connect(ctx.databaseUrl); }
    bool run(std::unique_ptr<pqxx::connection> &conn, std::mt19937 &rng) const
    {
        const std::string &product = ctx.productIds[rng() % ctx.productIds.size()];
        const json args = {{"p_business_id", ctx.businessId},
                           {"p_branch_id", ctx.branchId},
                           {"p_payment_method", "Cash"},
                           {"p_lines", json::array({{{"product_id", product}, {"quantity", 1}}})}};
        try {
            pqxx::work tx(*conn);
            applyCashier(tx, ctx, "POST", "/rest/v1/rpc/checkout_sale");
            // The statement the server's RPC route builds for these named arguments.
            tx.exec_params("select to_json(public.\"checkout_sale\"(\"p_business_id\" := _a.\"p_business_id\", "
                           "\"p_branch_id\" := _a.\"p_branch_id\", \"p_payment_method\" := _a.\"p_payment_method\", "
                           "\"p_lines\" := _a.\"p_lines\"))::text from json_to_record($1::json) as "
                           "_a(\"p_business_id\" uuid, \"p_branch_id\" uuid, \"p_payment_method\" text, \"p_lines\" jsonb)",
                           args.dump());
            tx.commit();
            return true;
        } catch (const pqxx::sql_error &) {
            return false;
        }
    }
};

json post(const Context &ctx, const std::string &path, const json &body)
{
    httplib::Client c(ctx.url);
    auto r = c.Post(path.c_str(), {{"apikey", ctx.key}}, body.dump(), "application/json");
    if (!r || r->status != 200) {
        std::cerr << "bench_server: " << path << " failed" << (r ? ": " + r->body : std::string()) << "\n";
        std::exit(1);
    }
    return json::parse(r->body);
}

void report(const char *name, const Result &server, const Result &direct)
{
    const double overhead = direct.opsPerSecond() / server.opsPerSecond() - 1.0;
    std::printf("%-22s %12.0f %12.0f %11.1f%%   (failed: server %lld, direct %lld)\n",
                name, server.opsPerSecond(), direct.opsPerSecond(), overhead * 100, server.failed, direct.failed);
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20, clients = 16;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (flag == "--clients")
            clients = std::atoi(argv[i + 1]);
    }
    crypto::init();
    Context ctx;
    ctx.url = env("LEDGORA_BACKEND_URL");
    ctx.key = env("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    ctx.databaseUrl = env("LEDGORA_DATABASE_URL");

    const auto [cashierEmail, cashierPassword] = demoLogin("cashier");
    const json session = post(ctx, "/auth/v1/token?grant_type=password",
                              {{"email", cashierEmail}, {"password", cashierPassword}});
    ctx.token = session["access_token"];
    std::string payload;
    crypto::base64UrlDecode(ctx.token.substr(ctx.token.find('.') + 1,
                                             ctx.token.rfind('.') - ctx.token.find('.') - 1),
                            payload);
    ctx.claims = json::parse(payload);

    auto conn = DbPool::connect(ctx.databaseUrl);
    {
        pqxx::read_transaction tx(*conn);
        auto m = tx.exec_params("select business_id::text, branch_id::text from public.business_members "
                                "where user_id = $1 and active",
                                ctx.claims["sub"].get<std::string>());
        ctx.businessId = m[0][0].as<std::string>();
        ctx.branchId = m[0][1].as<std::string>();
        for (const auto &row : tx.exec_params("select id::text from public.products where branch_id = $1 "
                                              "and quantity > 1000 order by id",
                                              ctx.branchId))
            ctx.productIds.push_back(row[0].as<std::string>());
        auto counts = tx.exec_params("select (select count(*) from public.sales where branch_id = $1), "
                                     "(select count(*) from public.sales), (select count(*) from public.products)",
                                     ctx.branchId);
        std::printf("data: %s sales in the cashier's branch, %s sales and %s products in all; "
                    "%zu products with stock to sell\n",
                    counts[0][0].c_str(), counts[0][1].c_str(), counts[0][2].c_str(), ctx.productIds.size());
    }
    if (ctx.productIds.size() < 100) {
        std::cerr << "bench_server: seed the stack with 'scripts/local-backend seed-demo --scale 50' first\n";
        return 1;
    }

    ctx.selectPath = "/rest/v1/sales?select=id,cashier_name,payment_method,customer_name,created_at&branch_id=eq."
                     + ctx.branchId + "&order=created_at.desc.nullslast&limit=50";
    ctx.lookupPath = "/rest/v1/branches?select=id,name&id=eq." + ctx.branchId;
    {
        // The statements the server's translator makes of these paths (max rows 1000).
        auto catalog = rest::Catalog::load(*conn);
        auto statementFor = [&](const std::string &path, const char *table, long long limit) {
            httplib::Request req;
            req.target = path;
            return rest::buildSelect(catalog->tables.at(table), rest::parseQuery(rest::queryParams(req)), limit, 0);
        };
        ctx.selectStatement = statementFor(ctx.selectPath, "sales", 50);
        ctx.lookupStatement = statementFor(ctx.lookupPath, "branches", 1000);
    }

    std::printf("%d clients, %d s per run\n\n", clients, seconds);
    std::printf("%-22s %12s %12s %12s\n", "workload", "server op/s", "direct op/s", "overhead");
    const Result selectServer = runFor(clients, seconds, HttpSelect{ctx, ctx.selectPath});
    const Result selectDirect = runFor(clients, seconds, DirectSelect{ctx, ctx.selectStatement});
    report("branch select", selectServer, selectDirect);
    const Result checkoutServer = runFor(clients, seconds, HttpCheckout{ctx});
    const Result checkoutDirect = runFor(clients, seconds, DirectCheckout{ctx});
    report("checkout_sale", checkoutServer, checkoutDirect);
    const Result lookupServer = runFor(clients, seconds, HttpSelect{ctx, ctx.lookupPath});
    const Result lookupDirect = runFor(clients, seconds, DirectSelect{ctx, ctx.lookupStatement});
    report("lookup by key", lookupServer, lookupDirect);
    const Result bare = runFor(clients, seconds, DirectSelect{ctx, ctx.selectStatement, true});
    std::printf("\nbranch select, bare SQL as the database owner (no transaction, no row security): %.0f op/s\n",
                bare.opsPerSecond());
    std::printf("overhead = direct op/s / server op/s - 1 (the time the server adds per request)\n");
    return 0;
}
