// REST and RPC of ledgora-backend over HTTP: the query grammar, answer shapes, writes, row
// security through the request role, and names and values that try to become SQL.
#include "Jwt.h"
#include "TestSupport.h"

using namespace ledgora::test;

namespace {

// One server without e-mail confirmation for the whole file, and two owners with a business each.
class Rest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new ExtraServer({"--confirm-email", "false"});
        s_owner = new Owner(signUpOwner(s_server->api(), "rest-a"));
        s_rival = new Owner(signUpOwner(s_server->api(), "rest-b"));
    }
    static void TearDownTestSuite()
    {
        delete s_owner;
        delete s_rival;
        delete s_server;
    }

    static Api owner() { return s_server->api().withToken(s_owner->accessToken); }
    static Api rival() { return s_server->api().withToken(s_rival->accessToken); }
    static Api anon() { return s_server->api(); }

    static json product(const std::string &name, double price, int quantity, const Owner &o = *s_owner)
    {
        return {{"business_id", o.businessId},
                {"branch_id", o.branchId},
                {"name", name},
                {"barcode", "B-" + name},
                {"sku", ""},
                {"selling_price", price},
                {"cost_price", price / 2},
                {"quantity", quantity}};
    }

    static ExtraServer *s_server;
    static Owner *s_owner;
    static Owner *s_rival;
};
ExtraServer *Rest::s_server = nullptr;
Owner *Rest::s_owner = nullptr;
Owner *Rest::s_rival = nullptr;

std::vector<std::string> names(const json &rows)
{
    std::vector<std::string> out;
    for (const auto &r : rows)
        out.push_back(r["name"]);
    return out;
}

} // namespace

TEST_F(Rest, SelectFiltersOrdersAndPages)
{
    const json rows = json::array({product("Zeta", 5, 1), product("Alpha", 7, 2), product("Mid", 6, 3)});
    ASSERT_EQ(owner().post("/rest/v1/products", rows).status, 201);
    const std::string branch = "branch_id=eq." + s_owner->branchId;

    const Response ordered = owner().get("/rest/v1/products?select=name,selling_price&" + branch + "&order=name.asc.nullslast");
    ASSERT_EQ(ordered.status, 200) << ordered.raw;
    EXPECT_EQ(names(ordered.body), (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));
    EXPECT_EQ(ordered.body[0].size(), 2u) << "only the listed columns";
    EXPECT_EQ(ordered.body[0]["selling_price"], 7);
    EXPECT_EQ(ordered.header("Content-Range"), "0-2/*");

    const Response page = owner().get("/rest/v1/products?select=name&" + branch + "&order=name.desc&limit=1&offset=1");
    EXPECT_EQ(names(page.body), (std::vector<std::string>{"Mid"}));
    EXPECT_EQ(page.header("Content-Range"), "1-1/*");
    const Response ranged = owner().get("/rest/v1/products?select=name&" + branch + "&order=name", {{"Range", "1-2"}, {"Prefer", "count=exact"}});
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(names(ranged.body), (std::vector<std::string>{"Mid", "Zeta"}));
    EXPECT_EQ(ranged.header("Content-Range"), "1-2/3");

    const Response listed = owner().get("/rest/v1/products?select=name&name=in.(Zeta,%22Alpha%22,Nope)&order=name");
    EXPECT_EQ(names(listed.body), (std::vector<std::string>{"Alpha", "Zeta"}));
    const Response negated = owner().get("/rest/v1/products?select=name&" + branch + "&name=not.eq.Mid&quantity=gte.2");
    EXPECT_EQ(names(negated.body), (std::vector<std::string>{"Alpha"}));
    const Response aliased = owner().get("/rest/v1/products?select=title:name&name=eq.Mid");
    EXPECT_EQ(aliased.body[0]["title"], "Mid");
    // photo_url is null everywhere: nulls last keeps the named rows first either way.
    EXPECT_EQ(owner().get("/rest/v1/products?select=name&" + branch + "&photo_url=is.null").body.size(), 3u);

    // `+` in a query value is a space, as on a hosted project.
    ASSERT_EQ(owner().post("/rest/v1/products", product("Rice 5kg", 9, 1)).status, 201);
    EXPECT_EQ(owner().get("/rest/v1/products?select=name&name=eq.Rice+5kg").body.size(), 1u);
}

TEST_F(Rest, OneRowAnswersFollowTheAcceptHeader)
{
    ASSERT_EQ(owner().post("/rest/v1/products", product("Solo", 3, 1)).status, 201);
    const httplib::Headers object = {{"Accept", "application/vnd.pgrst.object+json"}};
    const Response one = owner().get("/rest/v1/products?select=name&name=eq.Solo", object);
    ASSERT_EQ(one.status, 200);
    EXPECT_TRUE(one.body.is_object());
    EXPECT_EQ(one.body["name"], "Solo");
    EXPECT_EQ(one.header("Content-Type"), "application/vnd.pgrst.object+json; charset=utf-8");
    const Response none = owner().get("/rest/v1/products?select=name&name=eq.Nothing", object);
    EXPECT_EQ(none.status, 406);
    EXPECT_EQ(none.body["code"], "PGRST116");
    EXPECT_EQ(none.body["details"], "The result contains 0 rows");
    // maybeSingle asks for the array and decides itself.
    EXPECT_EQ(owner().get("/rest/v1/products?select=name&name=eq.Nothing").raw, "[]");
    EXPECT_EQ(owner().get("/rest/v1/products", {{"Accept", "text/csv"}}).body["code"], "PGRST107");
    EXPECT_EQ(owner().get("/rest/v1/products", {{"Accept-Profile", "auth"}}).body["code"], "PGRST106");
}

TEST_F(Rest, WritesAnswerMinimalOrRepresentation)
{
    const Response minimal = owner().post("/rest/v1/products", product("Written", 4, 5));
    EXPECT_EQ(minimal.status, 201);
    EXPECT_EQ(minimal.raw, "");
    const Response rep = owner().post("/rest/v1/products?select=name,quantity",
                                      json::array({product("Rep1", 1, 1), product("Rep2", 2, 2)}),
                                      {{"Prefer", "return=representation"}});
    ASSERT_EQ(rep.status, 201) << rep.raw;
    EXPECT_EQ(rep.body, json::parse(R"([{"name":"Rep1","quantity":1},{"name":"Rep2","quantity":2}])"));

    const Response updated = owner().patch("/rest/v1/products?name=eq.Written", {{"selling_price", 4.5}});
    EXPECT_EQ(updated.status, 204);
    EXPECT_EQ(updated.header("Content-Range"), "0-0/*");
    const Response updatedRep = owner().patch("/rest/v1/products?name=eq.Written", {{"sku", "W-1"}},
                                              {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(updatedRep.status, 200);
    EXPECT_EQ(updatedRep.body["sku"], "W-1");
    EXPECT_EQ(updatedRep.body["selling_price"], 4.5);
    EXPECT_EQ(owner().patch("/rest/v1/products?name=eq.Nothing", {{"sku", "x"}}).header("Content-Range"), "*/*");

    // A forgotten filter must not change or delete every row.
    const Response all = owner().patch("/rest/v1/products", {{"sku", "oops"}});
    EXPECT_EQ(all.status, 400);
    EXPECT_EQ(all.body["code"], "21000");
    EXPECT_EQ(owner().del("/rest/v1/products").status, 400);

    const Response deleted = owner().del("/rest/v1/products?name=eq.Rep1");
    EXPECT_EQ(deleted.status, 204);
    EXPECT_TRUE(owner().get("/rest/v1/products?name=eq.Rep1").body.empty());

    // Database refusals keep their SQLSTATE and get the matching status.
    const Response negative = owner().post("/rest/v1/products", product("Negative", 1, -1));
    EXPECT_EQ(negative.status, 400);
    EXPECT_EQ(negative.body["code"], "23514");
    const Response stockWrite = owner().patch("/rest/v1/products?name=eq.Written", {{"quantity", 999}});
    EXPECT_EQ(stockWrite.status, 403) << "stock changes only through the procedures";
    EXPECT_EQ(stockWrite.body["code"], "42501");
    for (const char *key : {"code", "message", "details", "hint"})
        EXPECT_TRUE(stockWrite.body.contains(key)) << key;
}

TEST_F(Rest, RowSecurityDecidesThroughTheRequestRole)
{
    ASSERT_EQ(owner().post("/rest/v1/products", product("Private", 10, 1)).status, 201);
    EXPECT_TRUE(rival().get("/rest/v1/products?name=eq.Private").body.empty());
    const Response hiddenUpdate = rival().patch("/rest/v1/products?name=eq.Private", {{"sku", "stolen"}});
    EXPECT_EQ(hiddenUpdate.status, 204);
    EXPECT_EQ(hiddenUpdate.header("Content-Range"), "*/*");
    const Response counted = rival().patch("/rest/v1/products?name=eq.Private", {{"sku", "stolen"}}, {{"Prefer", "count=exact"}});
    EXPECT_EQ(counted.header("Content-Range"), "*/0") << "a refused write is visible as zero rows";
    EXPECT_EQ(owner().patch("/rest/v1/products?name=eq.Private", {{"sku", "mine"}}, {{"Prefer", "count=exact"}})
                  .header("Content-Range"),
              "0-0/1");
    EXPECT_EQ(owner().patch("/rest/v1/products?name=eq.Private", {{"sku", ""}}).status, 204);
    EXPECT_EQ(owner().get("/rest/v1/products?select=sku&name=eq.Private").body[0]["sku"], "");

    const Response foreignInsert = rival().post("/rest/v1/products", product("Planted", 1, 1, *s_owner));
    EXPECT_EQ(foreignInsert.status, 403);
    EXPECT_EQ(foreignInsert.body["code"], "42501");
    const Response anonymous = anon().get("/rest/v1/products");
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.body["code"], "42501");

    // Only roles a request may take: a token claiming a stronger role is refused outright.
    json claims = jwtPayload(s_owner->accessToken);
    claims["role"] = "postgres";
    EXPECT_EQ(s_server->api().withToken(ledgora::jwt::sign(claims, s_server->jwtSecret())).get("/rest/v1/products").status, 401);
    claims["role"] = "service_role";
    EXPECT_EQ(s_server->api().withToken(ledgora::jwt::sign(claims, s_server->jwtSecret())).get("/rest/v1/products").status, 401);
    const std::string forged = ledgora::jwt::sign(jwtPayload(s_owner->accessToken), "not-the-secret-of-this-server-at-all");
    EXPECT_EQ(s_server->api().withToken(forged).get("/rest/v1/products").body["code"], "PGRST301");
    const std::string header = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0"; // {"alg":"none","typ":"JWT"}
    const std::string token = s_owner->accessToken;
    const std::string unsigned_ = header + token.substr(token.find('.'), token.rfind('.') - token.find('.')) + ".";
    EXPECT_EQ(s_server->api().withToken(unsigned_).get("/rest/v1/products").status, 401);
}

TEST_F(Rest, NamesAndValuesNeverBecomeSql)
{
    struct Case
    {
        const char *name;
        std::string path;
        int status;
        const char *code;
    };
    const std::vector<Case> reads = {
        {"table with SQL", "/rest/v1/products;drop%20table%20public.products", 404, "PGRST205"},
        {"table of another schema", "/rest/v1/pg_authid", 404, "PGRST205"},
        {"private table", "/rest/v1/ledgora_local.sessions", 404, "PGRST205"},
        {"column with a quote", "/rest/v1/products?select=name%22,(select%201)--", 400, "PGRST100"},
        {"column unknown", "/rest/v1/products?select=password", 400, "42703"},
        {"filter column with SQL", "/rest/v1/products?name%3Dname%20or%201=eq.1", 400, "42703"},
        {"order with SQL", "/rest/v1/products?order=name;delete%20from%20products", 400, "42703"},
        {"order modifier", "/rest/v1/products?order=name.sideways", 400, "PGRST100"},
        {"operator unknown", "/rest/v1/products?name=sql.1", 400, "PGRST100"},
        {"uuid value", "/rest/v1/products?id=eq.1%27%20or%20%271%27=%271", 400, "22P02"},
        {"limit not a number", "/rest/v1/products?limit=1;select", 400, "PGRST100"},
        {"embedding", "/rest/v1/products?select=name,branches(name)", 400, "PGRST100"},
        {"alias with a quote", "/rest/v1/products?select=x%22%20from%20pg_authid--:name", 400, "PGRST100"},
    };
    for (const auto &c : reads) {
        const Response r = owner().get(c.path);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.raw;
        EXPECT_EQ(r.body["code"], c.code) << c.name;
    }
    // A value is only ever a value: quotes and SQL keywords round-trip unchanged.
    const std::string tricky = "Robert'); drop table public.products; -- \"x\" \\ ;";
    ASSERT_EQ(owner().post("/rest/v1/products", product(tricky, 1, 1)).status, 201);
    const Response back = owner().get("/rest/v1/products?select=name&name=eq." + httplib::detail::encode_query_param(tricky));
    ASSERT_EQ(back.body.size(), 1u) << back.raw;
    EXPECT_EQ(back.body[0]["name"], tricky);
    EXPECT_EQ(owner().get("/rest/v1/products?select=name&name=eq.x%27%20or%20%271%27=%271").raw, "[]");
    // Body keys are column names: unknown ones are refused by name.
    json body = product("Keyed", 1, 1);
    body["name\" text); drop table x; --"] = 1;
    const Response key = owner().post("/rest/v1/products", body);
    EXPECT_EQ(key.status, 400);
    EXPECT_EQ(key.body["code"], "PGRST204");
    EXPECT_EQ(owner().get("/rest/v1/products?select=name&name=eq.Keyed").raw, "[]");
}

TEST_F(Rest, BadBodiesAreRefusedClearly)
{
    const Response malformed = owner().postRaw("/rest/v1/products", "{\"name\":");
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.body["code"], "PGRST102");
    EXPECT_EQ(owner().postRaw("/rest/v1/products", "[]").body["code"], "PGRST102");
    EXPECT_EQ(owner().postRaw("/rest/v1/products", "[1,2]").body["code"], "PGRST102");
    EXPECT_EQ(owner().postRaw("/rest/v1/products", "\"text\"").body["code"], "PGRST102");
    const Response big = owner().postRaw("/rest/v1/products", std::string(1024 * 1024 + 10, ' '));
    EXPECT_EQ(big.status, 413);
    EXPECT_TRUE(big.body.contains("message"));
    const Response bigAuth = s_server->api().postRaw("/auth/v1/signup", "{\"email\":\"" + std::string(1100000, 'a') + "\"}");
    EXPECT_EQ(bigAuth.status, 413);
}

TEST_F(Rest, AnswersNeverExceedTheMaxRows)
{
    json many = json::array();
    for (int i = 0; i < 1005; ++i)
        many.push_back({{"business_id", s_owner->businessId}, {"branch_id", s_owner->branchId}, {"title", "Bulk"}, {"amount", i}});
    ASSERT_EQ(owner().post("/rest/v1/expenses", many).status, 201);
    const Response all = owner().get("/rest/v1/expenses?select=amount&title=eq.Bulk", {{"Prefer", "count=exact"}});
    EXPECT_EQ(all.body.size(), 1000u);
    EXPECT_EQ(all.header("Content-Range"), "0-999/1005");
    EXPECT_EQ(owner().get("/rest/v1/expenses?select=amount&title=eq.Bulk&limit=5000").body.size(), 1000u);
    EXPECT_EQ(owner().get("/rest/v1/expenses?select=amount&title=eq.Bulk&offset=1000").body.size(), 5u);
}

TEST_F(Rest, RpcTakesNamedArgumentsAndAnswersByReturnType)
{
    json created = owner().post("/rest/v1/products?select=id", product("Till item", 12.5, 3), {{"Prefer", "return=representation"}}).body;
    ASSERT_EQ(created.size(), 1u);
    const std::string productId = created[0]["id"];
    const json args = {{"p_business_id", s_owner->businessId},
                       {"p_branch_id", s_owner->branchId},
                       {"p_payment_method", "Credit"},
                       {"p_lines", json::array({{{"product_id", productId}, {"quantity", 2}}})},
                       {"p_customer_name", "Ann"}};
    const Response sale = owner().post("/rest/v1/rpc/checkout_sale", args);
    ASSERT_EQ(sale.status, 200) << sale.raw;
    ASSERT_TRUE(sale.body.is_string()) << "a scalar comes back bare";
    const std::string saleId = sale.body;
    EXPECT_EQ(owner().get("/rest/v1/products?select=quantity&id=eq." + productId).body[0]["quantity"], 1);

    const Response tooMany = owner().post("/rest/v1/rpc/checkout_sale", args);
    EXPECT_EQ(tooMany.status, 400);
    EXPECT_EQ(tooMany.body["code"], "P0001");
    EXPECT_EQ(tooMany.body["message"], "insufficient stock");

    const Response attach = owner().post("/rest/v1/rpc/attach_sale_customer",
                                         {{"p_sale_id", saleId}, {"p_customer_name", "Ann"}, {"p_customer_phone", "+254 700 1"}});
    EXPECT_EQ(attach.status, 204) << "void gives 204";
    EXPECT_EQ(attach.raw, "");
    const Response pay = owner().post("/rest/v1/rpc/record_credit_payment",
                                      {{"p_sale_id", saleId}, {"p_amount", 30.0}, {"p_payment_method", "Cash"}, {"p_note", ""}});
    EXPECT_EQ(pay.status, 400);
    EXPECT_NE(pay.body["message"].get<std::string>().find("exceeds remaining balance"), std::string::npos);
    EXPECT_EQ(owner().post("/rest/v1/rpc/record_login", json::object()).status, 204);

    EXPECT_EQ(rival().post("/rest/v1/rpc/checkout_sale", args).status, 403) << "row rules inside procedures";
    const Response unknown = owner().post("/rest/v1/rpc/no_such_function", json::object());
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body["code"], "PGRST202");
    const Response wrongNames = owner().post("/rest/v1/rpc/checkout_sale", {{"p_business_id", s_owner->businessId}, {"p_drop", 1}});
    EXPECT_EQ(wrongNames.status, 404);
    EXPECT_EQ(owner().post("/rest/v1/rpc/checkout_sale;drop", json::object()).status, 404);
    EXPECT_EQ(owner().postRaw("/rest/v1/rpc/record_login", "[]").body["code"], "PGRST102");
}

TEST_F(Rest, FunctionsCheckTheCallerFirst)
{
    const Response missing = anon().post("/functions/v1/business-ai-assistant", json::object(), {{"Authorization", ""}});
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(anon().post("/functions/v1/business-ai-assistant", json::object()).body["code"], "UNAUTHORIZED_INVALID_JWT_FORMAT");
    const Response unknown = owner().post("/functions/v1/no-such-function", json::object());
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(unknown.body["message"].is_string());
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!stackConfigured())
        return 1;
    return RUN_ALL_TESTS();
}
