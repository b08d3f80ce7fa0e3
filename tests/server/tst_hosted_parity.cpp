// The local stack fails where a hosted project fails: the server's database role, the request
// roles' time-outs, a till waiting on a locked row, array inserts with mismatched keys, and the
// sign-in count of the business signed into. Runs against the main stack's server, which
// scripts/local-backend starts as its own login role.
#include "Crypto.h"
#include "TestSupport.h"

#include <pqxx/pqxx>

#include <chrono>
#include <thread>

using namespace ledgora::test;

namespace {

Api mainApi()
{
    return Api(stack().url, stack().key);
}

// An owner signed up and confirmed on the main stack, with the business made for them.
Owner confirmedOwner(const std::string &tag)
{
    const Api api = mainApi();
    Owner o;
    o.email = uniqueEmail(tag);
    o.password = "parity-" + tag + "-pass";
    const Response up = api.post("/auth/v1/signup",
                                 {{"email", o.email},
                                  {"password", o.password},
                                  {"data",
                                   {{"account_type", "owner"},
                                    {"full_name", "Owner " + tag},
                                    {"business_name", "Shop " + tag},
                                    {"business_type", "Retail / Store"},
                                    {"business_address", "Road 3"},
                                    {"branch_name", ""},
                                    {"currency_code", "KES"},
                                    {"currency_symbol", "KSh"}}}});
    EXPECT_EQ(up.status, 200) << up.raw;
    const Response v = api.post("/auth/v1/verify", {{"email", o.email}, {"token", latestCode(o.email)}, {"type", "signup"}});
    EXPECT_EQ(v.status, 200) << v.raw;
    if (v.status != 200)
        return o;
    o.accessToken = v.body["access_token"];
    o.userId = v.body["user"]["id"];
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

// A new function is found once the server's schema cache reloads (at most once a second).
Response rpcOnceKnown(const Api &api, const std::string &name, const json &args)
{
    Response r;
    for (int attempt = 0; attempt < 30; ++attempt) {
        r = api.post("/rest/v1/rpc/" + name, args);
        if (r.status != 404)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return r;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HostedParity : public ::testing::Test
{
protected:
    // Two probes, in the stack's database for this suite only: what a request's transaction runs
    // as, and a statement that takes as long as asked.
    static void SetUpTestSuite()
    {
        sqlValue("create or replace function public.ledgora_test_request_settings() returns jsonb "
                 "language sql stable as $$ select jsonb_build_object("
                 "'session_user', session_user, 'current_user', current_user, "
                 "'statement_timeout', current_setting('statement_timeout'), "
                 "'lock_timeout', current_setting('lock_timeout')) $$");
        sqlValue("create or replace function public.ledgora_test_sleep(p_seconds double precision) "
                 "returns void language sql volatile as $$ select pg_sleep(p_seconds) $$");
        sqlValue("grant execute on function public.ledgora_test_request_settings(), "
                 "public.ledgora_test_sleep(double precision) to anon, authenticated");
        s_owner = new Owner(confirmedOwner("parity"));
    }
    static void TearDownTestSuite()
    {
        sqlValue("drop function if exists public.ledgora_test_request_settings()");
        sqlValue("drop function if exists public.ledgora_test_sleep(double precision)");
        delete s_owner;
    }

    static Api owner() { return mainApi().withToken(s_owner->accessToken); }

    static Owner *s_owner;
};
Owner *HostedParity::s_owner = nullptr;

} // namespace

TEST_F(HostedParity, RequestsRunOnlyAsTheRequestRolesWithTheHostedTimeouts)
{
    const Response anon = rpcOnceKnown(mainApi(), "ledgora_test_request_settings", json::object());
    ASSERT_EQ(anon.status, 200) << anon.raw;
    EXPECT_EQ(anon.body["current_user"], "anon");
    EXPECT_EQ(anon.body["statement_timeout"], "3s");
    EXPECT_EQ(anon.body["lock_timeout"], "8s");

    const Response user = rpcOnceKnown(owner(), "ledgora_test_request_settings", json::object());
    ASSERT_EQ(user.status, 200) << user.raw;
    EXPECT_EQ(user.body["current_user"], "authenticated");
    EXPECT_EQ(user.body["statement_timeout"], "8s");
    EXPECT_EQ(user.body["lock_timeout"], "8s");

    // The server's own login role: no superuser, no row-security bypass, and the only roles it can
    // switch to are the two request roles.
    const std::string login = anon.body["session_user"];
    EXPECT_EQ(user.body["session_user"], login);
    EXPECT_EQ(sqlValue("select rolsuper::text || ' ' || rolbypassrls::text from pg_roles where rolname = $1", {login}),
              "false false");
    EXPECT_EQ(sqlValue("select string_agg(g.rolname, ',' order by g.rolname) from pg_roles g "
                       "where g.rolname <> $1 and pg_has_role($1, g.oid, 'member')",
                       {login}),
              "anon,authenticated");
    EXPECT_EQ(sqlValue("select lower(s) from pg_db_role_setting d, unnest(d.setconfig) s "
                       "where d.setrole = $1::regrole and s like 'lock_timeout=%'",
                       {login}),
              "lock_timeout=8s");
}

TEST_F(HostedParity, AStatementOverTheTimeoutIsCut)
{
    const auto start = std::chrono::steady_clock::now();
    const Response slow = rpcOnceKnown(mainApi(), "ledgora_test_sleep", {{"p_seconds", 6}});
    const double took = secondsSince(start);
    EXPECT_EQ(slow.status, 500) << slow.raw;
    EXPECT_EQ(slow.body["code"], "57014");
    EXPECT_NE(slow.body["message"].get<std::string>().find("statement timeout"), std::string::npos);
    EXPECT_LT(took, 5.5) << "anon's 3 s time-out ends it";
    EXPECT_GE(took, 2.5);
}

// A till whose checkout waits on product rows that another transaction holds gives up within
// the hosted time-out, with the database's error, and writes nothing; once the rows are free the
// same checkout goes through.
TEST_F(HostedParity, ATillWaitingOnALockedProductGivesUpAndWritesNothing)
{
    ASSERT_FALSE(s_owner->businessId.empty());
    const Response made = owner().post("/rest/v1/products",
                                       {{"business_id", s_owner->businessId},
                                        {"branch_id", s_owner->branchId},
                                        {"name", "Locked rice"},
                                        {"barcode", "LOCK-1"},
                                        {"sku", ""},
                                        {"selling_price", 10},
                                        {"cost_price", 6},
                                        {"quantity", 20}},
                                       {{"Prefer", "return=representation"}});
    ASSERT_EQ(made.status, 201) << made.raw;
    const std::string productId = made.body[0]["id"];
    const json sale = {{"p_business_id", s_owner->businessId},
                       {"p_branch_id", s_owner->branchId},
                       {"p_payment_method", "Cash"},
                       {"p_lines", {{{"product_id", productId}, {"quantity", 2}}}}};

    pqxx::connection other(stack().databaseUrl);
    pqxx::work holder(other);
    holder.exec_params("select 1 from public.products where id = $1 for update", productId);

    const auto start = std::chrono::steady_clock::now();
    const Response waited = owner().post("/rest/v1/rpc/checkout_sale", sale);
    const double took = secondsSince(start);
    holder.abort();

    EXPECT_EQ(waited.status, 500) << waited.raw;
    const std::string code = waited.body.value("code", "");
    EXPECT_TRUE(code == "57014" || code == "55P03") << waited.raw;
    EXPECT_LT(took, 11.0);
    EXPECT_EQ(sqlValue("select count(*) from public.sales where business_id = $1", {s_owner->businessId}), "0");
    EXPECT_EQ(sqlValue("select quantity from public.products where id = $1", {productId}), "20");

    const Response retried = owner().post("/rest/v1/rpc/checkout_sale", sale);
    EXPECT_EQ(retried.status, 200) << retried.raw;
    EXPECT_EQ(sqlValue("select quantity from public.products where id = $1", {productId}), "18");
}

TEST_F(HostedParity, ArrayInsertsNeedTheSameKeysInEveryObject)
{
    ASSERT_FALSE(s_owner->businessId.empty());
    auto supplier = [](const std::string &name) {
        return json{{"business_id", s_owner->businessId}, {"branch_id", s_owner->branchId}, {"name", name}};
    };
    json phoneless = supplier("Keys B");
    json withPhone = supplier("Keys A");
    withPhone["phone"] = "0700";

    const Response mismatched = owner().post("/rest/v1/suppliers", json::array({withPhone, phoneless}));
    EXPECT_EQ(mismatched.status, 400) << mismatched.raw;
    EXPECT_EQ(mismatched.body["code"], "PGRST102");
    EXPECT_EQ(mismatched.body["message"], "All object keys must match");
    json extraKey = supplier("Keys C");
    extraKey["created_by"] = s_owner->userId;
    EXPECT_EQ(owner().post("/rest/v1/suppliers", json::array({phoneless, extraKey})).status, 400);
    EXPECT_EQ(sqlValue("select count(*) from public.suppliers where business_id = $1", {s_owner->businessId}), "0")
        << "a refused batch writes no row";

    // The same keys in another order are the same keys.
    const json reordered = {{"name", "Keys D"}, {"branch_id", s_owner->branchId}, {"business_id", s_owner->businessId}};
    EXPECT_EQ(owner().post("/rest/v1/suppliers", json::array({phoneless, reordered})).status, 201);
    // With ?columns= (what supabase-js sends for several rows) a missing key writes null.
    const Response listed = owner().post("/rest/v1/suppliers?columns=business_id,branch_id,name,created_by",
                                         json::array({extraKey, supplier("Keys E")}));
    EXPECT_EQ(listed.status, 201) << listed.raw;
    EXPECT_EQ(sqlValue("select count(*) filter (where created_by is null) || '/' || count(*) from public.suppliers "
                       "where business_id = $1",
                       {s_owner->businessId}),
              "3/4");
}

// A sign-in is counted in the business signed into; the call without it keeps working.
TEST_F(HostedParity, RecordLoginTakesTheBusinessSignedInto)
{
    ASSERT_FALSE(s_owner->businessId.empty());
    const Response named = owner().post("/rest/v1/rpc/record_login", {{"p_business_id", s_owner->businessId}});
    EXPECT_EQ(named.status, 204) << named.raw;
    EXPECT_EQ(owner().post("/rest/v1/rpc/record_login", json::object()).status, 204);
    const Response foreign = owner().post("/rest/v1/rpc/record_login", {{"p_business_id", ledgora::crypto::uuidV4()}});
    EXPECT_EQ(foreign.status, 403) << foreign.raw;
    EXPECT_EQ(sqlValue("select login_count from public.business_members where user_id = $1", {s_owner->userId}), "2");
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!stackConfigured())
        return 1;
    ledgora::crypto::init();
    return RUN_ALL_TESTS();
}
