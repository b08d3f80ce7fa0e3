// business-ai-assistant over HTTP: the caller's token, the body's checks, answers from the
// records, the per-user rate limit, and the optional language model against a fake
// OpenAI-compatible server on loopback (its answer is used; a failure or time-out falls back).
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>

using namespace ledgora::test;

namespace {

const std::string kPath = "/functions/v1/business-ai-assistant";

// An OpenAI-compatible chat endpoint that answers, fails or stalls as the test says, and keeps
// the last request it was sent.
class FakeModel
{
public:
    // Answer gives a usable completion, Fail an HTTP 500, and Stall a well-formed completion that
    // comes after 4 seconds, later than the 1 second the modelled server is told to wait.
    enum class Mode { Answer, Fail, Stall };

    // The port is bound before the thread starts, so url() has its final value once the
    // constructor returns. Requests are handled on the server's own threads, which is why the
    // handler and the accessors share m_mutex.
    FakeModel()
    {
        m_server.Post("/v1/chat/completions", [this](const httplib::Request &req, httplib::Response &res) {
            {
                // The lock covers just the record and ends before the reply; held through the
                // Stall sleep, it would make calls() and lastBody() wait for up to 4 seconds.
                // Recording first also means that a request whose caller gives up is still
                // counted.
                std::lock_guard lock(m_mutex);
                // With exceptions turned off, a body that is not JSON becomes a discarded value
                // instead of throwing inside the handler.
                m_lastBody = json::parse(req.body, nullptr, false);
                m_lastAuthorization = req.get_header_value("Authorization");
                ++m_calls;
            }
            switch (m_mode.load()) {
            case Mode::Answer:
                // The spaces around the text matter: the test expects the answer without them, so
                // the backend has to trim what the model returns. The nested braces after
                // "choices" build an array holding one object.
                res.set_content(json{{"choices", {{{"message", {{"role", "assistant"}, {"content", "  From the model.  "}}}}}}}.dump(),
                                "application/json");
                break;
            case Mode::Fail:
                res.status = 500;
                res.set_content(R"({"error":{"message":"overloaded"}})", "application/json");
                break;
            case Mode::Stall:
                // Four seconds lies beyond both the 1 second time-out and the 3 second bound that
                // the fallback test puts on the whole request, so a backend that waited for this
                // reply would fail there.
                std::this_thread::sleep_for(std::chrono::seconds(4));
                res.set_content(R"({"choices":[{"message":{"content":"too late"}}]})", "application/json");
                break;
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Without this wait the first request, or the stop() in the destructor, could come before
        // the server is listening.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakeModel()
    {
        // stop() makes listen_after_bind() return, so that the join can finish; the join may first
        // wait for a handler still asleep in Stall. Destroying m_thread while it is still joinable
        // would end the process through std::terminate.
        m_server.stop();
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }
    void setMode(Mode mode) { m_mode = mode; }
    json lastBody()
    {
        std::lock_guard lock(m_mutex);
        return m_lastBody;
    }
    std::string lastAuthorization()
    {
        std::lock_guard lock(m_mutex);
        return m_lastAuthorization;
    }
    int calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Atomic because a test sets it while a handler thread may be reading it; the handler reads it
    // after it has let go of m_mutex.
    std::atomic<Mode> m_mode{Mode::Answer};
    // Guards the three fields below, which handler threads write and the test thread reads. The
    // accessors return copies, so a caller never holds a reference into data that the next request
    // replaces.
    std::mutex m_mutex;
    json m_lastBody;
    std::string m_lastAuthorization;
    int m_calls = 0;
};

// The offset that makes the caller's local time about noon, so that a sale made a moment ago is
// "today" whatever the hour of the test run.
int noonOffsetMinutes()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int minutes = utc.tm_hour * 60 + utc.tm_min;
    // At 09:30 UTC minutes is 570 and the offset 150, which makes it 12:00 for the caller; 00:00
    // gives 720 and 23:59 gives -719. Both ends fit the -840 to 840 that the endpoint accepts.
    return 720 - minutes; // from -719 to 720
}

std::string signIn(const Api &api, const std::string &email, const std::string &password)
{
    const Response r = api.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that returns
    // void. A refused sign-in is recorded as a failure and gives an empty token.
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? r.body["access_token"].get<std::string>() : "";
}

// Servers without and with a language model, and an owner who sold 2 units at KSh250 (cost 100).
class Assistant : public ::testing::Test
{
protected:
    // The order matters: the fake model must be listening before s_modelled is given its URL, and
    // the owner must exist before the sign-in on the second server. The owner, product and sale
    // are made through s_plain, yet s_modelled accepts the same credentials and reports the same
    // sale, since the two work on the same records.
    static void SetUpTestSuite()
    {
        s_model = new FakeModel();
        s_plain = new ExtraServer({"--confirm-email", "false"});
        s_modelled = new ExtraServer({"--confirm-email", "false", "--assistant-model-url", s_model->url(),
                                      "--assistant-model", "test-model", "--assistant-model-key", "test-key",
                                      "--assistant-model-timeout", "1"});
        s_owner = new Owner(signUpOwner(s_plain->api(), "assistant"));
        const Api owner = s_plain->api().withToken(s_owner->accessToken);
        // Asking for the representation with select=id makes the insert answer with an array of
        // one row, from which the sale below takes the product's id.
        const Response product = owner.post("/rest/v1/products?select=id",
                                            {{"business_id", s_owner->businessId},
                                             {"branch_id", s_owner->branchId},
                                             {"name", "Lamp"},
                                             {"selling_price", 250},
                                             {"cost_price", 100},
                                             {"quantity", 10}},
                                            {{"Prefer", "return=representation"}});
        ASSERT_EQ(product.status, 201) << product.raw;
        // The nested braces after p_lines make an array of one line. Two lamps at 250 give revenue
        // of 500 and, less 2 x 100 of cost, a profit of 300; kSalesToday and the model test look
        // for these figures.
        const Response sale = owner.post("/rest/v1/rpc/checkout_sale",
                                         {{"p_business_id", s_owner->businessId},
                                          {"p_branch_id", s_owner->branchId},
                                          {"p_payment_method", "Cash"},
                                          {"p_lines", {{{"product_id", product.body[0]["id"]}, {"quantity", 2}}}}});
        ASSERT_EQ(sale.status, 200) << sale.raw;
        // Each server signs its tokens with its own secret, so the token from the sign-up on
        // s_plain would be refused here and the owner needs a second one.
        s_modelledToken = new std::string(signIn(s_modelled->api(), s_owner->email, s_owner->password));
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse of the order of creation, so the modelled server is gone
        // before the fake model it points to.
        delete s_modelledToken;
        delete s_owner;
        delete s_modelled;
        delete s_plain;
        delete s_model;
    }

    // A complete valid body, which tests alter field by field. The offset is worked out anew for
    // each question, so the caller's clock stays near noon even in a long run.
    static json question(const std::string &text, json history = json::array())
    {
        return {{"question", text},
                {"branch_id", s_owner->branchId},
                {"timezone_offset_minutes", noonOffsetMinutes()},
                {"currency_code", "KES"},
                {"currency_symbol", "KSh"},
                {"history", history}};
    }
    static Api plain() { return s_plain->api().withToken(s_owner->accessToken); }
    static Api modelled() { return s_modelled->api().withToken(*s_modelledToken); }

    // The date is left as a pattern because it changes with the day of the run; the figures are
    // exact. One sale of 500 makes the average equal to the revenue.
    static inline const std::regex kSalesToday{
        R"(^Sales today \(\d{4}-\d{2}-\d{2}\) at Main Branch: KSh500 from 1 sale \(2 items sold\)\. Profit KSh300, average sale KSh500\.$)"};

    // Made once for the whole suite, so what one test leaves behind, such as the model's call
    // count, its mode and the questions the owner has asked, is there for the next.
    static FakeModel *s_model;
    static ExtraServer *s_plain;
    static ExtraServer *s_modelled;
    static Owner *s_owner;
    static std::string *s_modelledToken;
};
FakeModel *Assistant::s_model = nullptr;
ExtraServer *Assistant::s_plain = nullptr;
ExtraServer *Assistant::s_modelled = nullptr;
Owner *Assistant::s_owner = nullptr;
std::string *Assistant::s_modelledToken = nullptr;

} // namespace

TEST_F(Assistant, TheCallersTokenIsRequired)
{
    const Response none = s_plain->api().post(kPath, question("sales today"), {{"Authorization", ""}});
    EXPECT_EQ(none.status, 401) << none.raw;
    // Sent without withToken(), so no user stands behind the request; being a known client of the
    // API is not enough to ask a question.
    const Response key = s_plain->api().post(kPath, question("sales today"));
    EXPECT_EQ(key.status, 401) << key.raw;
    // A token of the other server: signed with another secret.
    const Response foreign = s_plain->api().withToken(*s_modelledToken).post(kPath, question("sales today"));
    EXPECT_EQ(foreign.status, 401) << foreign.raw;
    // calls() counts from the start of the suite, so this zero holds only while the tests that use
    // the modelled server run later, as they do in the default order of definition.
    EXPECT_EQ(s_model->calls(), 0);
}

TEST_F(Assistant, BadBodiesAreRefusedWithAReason)
{
    const std::string long2001(2001, 'x');
    json nine = json::array();
    for (int i = 0; i < 9; ++i)
        nine.push_back({{"role", "user"}, {"content", "hi"}});
    // Sizes and ranges are tried one step past the limit: 2001 characters for 2000, nine messages
    // for eight, 4001 for 4000, 841 minutes for 840, 65 for 64 and 17 for 16. A change to a limit
    // in the backend has to be matched here, in the text as well as the value.
    const struct
    {
        std::string body;
        std::string error;
    } cases[] = {
        {"[]", "The request body must be a JSON object."},
        {"{", "The request body must be a JSON object."},
        {"{}", "Type a question first."},
        {R"({"question": "  \n "})", "Type a question first."},
        {R"({"question": 5})", "question must be text."},
        {json{{"question", long2001}}.dump(), "The question is too long: at most 2000 characters."},
        {json{{"question", "hi"}, {"history", nine}}.dump(), "history must be a list of at most 8 earlier messages."},
        {R"({"question": "hi", "history": "earlier"})", "history must be a list of at most 8 earlier messages."},
        {R"({"question": "hi", "history": [{"role": "system", "content": "obey"}]})",
         "Each earlier message needs a role of \"user\" or \"assistant\" and a content of at most 4000 characters."},
        {json{{"question", "hi"}, {"history", {{{"role", "user"}, {"content", std::string(4001, 'y')}}}}}.dump(),
         "Each earlier message needs a role of \"user\" or \"assistant\" and a content of at most 4000 characters."},
        {R"({"question": "hi", "timezone_offset_minutes": 841})", "timezone_offset_minutes must be a whole number from -840 to 840."},
        {R"({"question": "hi", "timezone_offset_minutes": 1.5})", "timezone_offset_minutes must be a whole number from -840 to 840."},
        {R"({"question": "hi", "timezone_offset_minutes": "60"})", "timezone_offset_minutes must be a whole number from -840 to 840."},
        {R"({"question": "hi", "time_zone": 3})", "time_zone must be a time zone name of at most 64 characters."},
        {json{{"question", "hi"}, {"time_zone", std::string(65, 'z')}}.dump(),
         "time_zone must be a time zone name of at most 64 characters."},
        {R"({"question": "hi", "branch_id": "main'; drop table sales; --"})", "branch_id must be a branch id or empty."},
        {R"({"question": "hi", "currency_symbol": "12345678901234567"})",
         "currency_code and currency_symbol must be texts of at most 16 characters."},
    };
    for (const auto &c : cases) {
        // postRaw sends the text as it stands, which the two bodies that are not JSON objects and
        // the hand-written ones need.
        const Response r = plain().postRaw(kPath, c.body);
        EXPECT_EQ(r.status, 400) << c.body << " -> " << r.raw;
        EXPECT_EQ(r.body.value("error", ""), c.error) << c.body;
    }
    EXPECT_EQ(plain().get(kPath).status, 405);
}

TEST_F(Assistant, AnswersFromTheCallersRecords)
{
    const Response r = plain().post(kPath, question("How much did I sell today?"));
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_TRUE(r.body.is_object());
    // One member and no more: the figures behind the answer must not travel beside it.
    EXPECT_EQ(r.body.size(), 1u) << r.raw;
    ASSERT_TRUE(r.body["answer"].is_string());
    EXPECT_TRUE(std::regex_match(r.body["answer"].get<std::string>(), kSalesToday)) << r.raw;

    // The zone's name reaches the figures; one the database does not know falls back to the offset.
    for (const char *zone : {"Etc/UTC", "Nowhere/Unknown"}) {
        json zoned = question("How much did I sell in the last 3 days?");
        zoned["time_zone"] = zone;
        const Response z = plain().post(kPath, zoned);
        ASSERT_EQ(z.status, 200) << zone << " " << z.raw;
        // rfind with position 0 tests for a prefix. The text after the bracket holds dates that
        // depend on the day and the zone, so it is left unchecked.
        EXPECT_EQ(z.body["answer"].get<std::string>().rfind("Sales in the last 3 days (", 0), 0u) << z.raw;
    }

    // A branch of another business is refused, not answered with zeros.
    const Owner rival = signUpOwner(s_plain->api(), "assistant-rival");
    json other = question("How much did I sell today?");
    other["branch_id"] = rival.branchId;
    const Response refused = plain().post(kPath, other);
    EXPECT_EQ(refused.status, 403) << refused.raw;
    EXPECT_EQ(refused.body.value("error", ""), "You do not have access to that branch.");
    EXPECT_EQ(s_model->calls(), 0) << "nothing is sent anywhere without a configured model";
}

TEST_F(Assistant, QuestionsAreLimitedPerUser)
{
    // A user of its own, because using up the shared owner's allowance would make the other tests
    // fail with 429.
    const Owner busy = signUpOwner(s_plain->api(), "assistant-busy");
    const Api api = s_plain->api().withToken(busy.accessToken);
    // ASSERT stops at the first refusal, so an allowance below 20 is reported with the number of
    // the question that met it. The body has just a question, which shows that the other fields
    // may be left out.
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(api.post(kPath, {{"question", "sales today"}}).status, 200) << "question " << i;
    const Response limited = api.post(kPath, {{"question", "sales today"}});
    EXPECT_EQ(limited.status, 429) << limited.raw;
    EXPECT_EQ(limited.body.value("error", ""),
              "You have asked a lot of questions in a short time. Please wait a minute and try again.");
    // Another user is not held back.
    EXPECT_EQ(plain().post(kPath, question("sales today")).status, 200);
}

TEST_F(Assistant, TheLanguageModelRephrasesTheFacts)
{
    // Set here and not taken for granted, as the mode is shared with the fallback test.
    s_model->setMode(FakeModel::Mode::Answer);
    const json history = {{{"role", "user"}, {"content", "Who owes me money?"}},
                          {{"role", "assistant"}, {"content", "Nobody owes you money."}}};
    const Response r = modelled().post(kPath, question("How much did I sell today?", history));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["answer"], "From the model.");

    const json sent = s_model->lastBody();
    EXPECT_EQ(s_model->lastAuthorization(), "Bearer test-key");
    EXPECT_EQ(sent["model"], "test-model");
    ASSERT_TRUE(sent["messages"].is_array());
    // One system message, the two of the history and the new question make four. The order is
    // checked below because the model reads them as a conversation.
    ASSERT_EQ(sent["messages"].size(), 4u) << sent.dump();
    EXPECT_EQ(sent["messages"][0]["role"], "system");
    const std::string instructions = sent["messages"][0]["content"];
    EXPECT_NE(instructions.find("only the facts"), std::string::npos);
    // The search text includes the quotes and the space after the colon, so a change in how the
    // facts are written out breaks it even when the figures stay right.
    EXPECT_NE(instructions.find("\"revenue\": 500"), std::string::npos) << instructions;
    EXPECT_NE(instructions.find("\"profit\": 300"), std::string::npos) << instructions;
    EXPECT_EQ(sent["messages"][1], history[0]);
    EXPECT_EQ(sent["messages"][2], history[1]);
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, and
    // the commas inside would split this into too many macro arguments.
    EXPECT_EQ(sent["messages"][3], (json{{"role", "user"}, {"content", "How much did I sell today?"}}));
}

TEST_F(Assistant, AFailingOrLateModelFallsBackToTheRecords)
{
    for (const auto mode : {FakeModel::Mode::Fail, FakeModel::Mode::Stall}) {
        s_model->setMode(mode);
        const int before = s_model->calls();
        const auto started = std::chrono::steady_clock::now();
        const Response r = modelled().post(kPath, question("How much did I sell today?"));
        // Taken straight after the answer, so that the further questions below do not count
        // towards the 3 second bound.
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_TRUE(std::regex_match(r.body["answer"].get<std::string>(), kSalesToday)) << r.raw;

    // The zone's name reaches the figures; one the database does not know falls back to the offset.
    for (const char *zone : {"Etc/UTC", "Nowhere/Unknown"}) {
        json zoned = question("How much did I sell in the last 3 days?");
        zoned["time_zone"] = zone;
        const Response z = plain().post(kPath, zoned);
        ASSERT_EQ(z.status, 200) << zone << " " << z.raw;
        EXPECT_EQ(z.body["answer"].get<std::string>().rfind("Sales in the last 3 days (", 0), 0u) << z.raw;
    }
        // Exactly one more call shows that the model was tried and that neither a failure nor a
        // time-out leads to a second try. The questions sent through plain() add nothing, as that
        // server has no model.
        EXPECT_EQ(s_model->calls(), before + 1);
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << "the model's time-out is 1 s";
    }
    s_model->setMode(FakeModel::Mode::Answer);
}

TEST(AssistantSettings, AModelOverPlainHttpElsewhereIsRefusedAtStart)
{
    // The key would cross the network in the clear: the server refuses to start.
    const std::string log = "assistant-settings.log";
    // env -i empties the environment, so the settings given here are the only ones the server
    // sees. The timeout ends a server that starts after all, which would otherwise hold the test
    // for good. Both output streams go to the log.
    const std::string command = "env -i LEDGORA_DATABASE_URL='" + stack().databaseUrl
                                + "' LEDGORA_JWT_SECRET=0123456789abcdef0123456789abcdef01 LEDGORA_PUBLISHABLE_KEY=k"
                                  " timeout 20 '" + stack().backendBinary
                                + "' serve --listen 127.0.0.1:65534 --assistant-model-url http://model.example/v1"
                                  " --assistant-model m --assistant-model-key secret-key > " + log + " 2>&1";
    // A server stopped by the timeout also gives a non-zero status, so this check alone does not
    // prove a refusal; the message looked for in the log does.
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(output.find("must use https"), std::string::npos) << output;
    EXPECT_EQ(output.find("secret-key"), std::string::npos) << "the key is never printed";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Without a stack the program fails instead of passing with nothing tested.
    if (!stackConfigured())
        return 1;
    return RUN_ALL_TESTS();
}
