// The assistant's store calls against the local stack: questions answered by the real server
// function from the business's own records (scoped to what the asking user may see), the stored
// chat kept across a new store and cleared, and the per-user limit on questions.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (the
// superuser URL), as `scripts/local-backend env` prints them.

#include "TillSales.h"
#include "StoreSession.h"
#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QTest>

using namespace ledgora;

namespace {

// Each account made in this file gets this password, so signedIn needs only an email address.
const QString password = QStringLiteral("Ask-pass-2025");

// What a task gave, or the error it raised.
template<typename T>
struct Result
{
    // Stays default-constructed when the task throws, so an empty array or string here means
    // nothing until error has been checked.
    T value{};
    std::optional<QString> error;    // errorText of the failure
    std::optional<QString> friendly; // its translation for users
    // Stays 0 on success and also for exceptions other than BackendError, so comparing it with 403
    // or 429 also proves which kind of failure came back.
    int status = 0;                  // a refused function's status
};

// Runs a task to its end and turns an exception into data, so a test can compare a refusal instead
// of being ended by it. The wrapping coroutine catches inside the task chain, and waitFor then
// blocks on a task that normally completes with a Result.
template<typename T>
Result<T> outcome(QCoro::Task<T> task)
{
    // The task comes in as a parameter, not a capture: a coroutine keeps its parameters in its own
    // frame across suspensions, while captures live in the lambda object.
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<Result<T>> {
        Result<T> result;
        try {
            result.value = co_await std::move(inner);
        } catch (const std::exception &error) {
            result.error = errorText(error);
            result.friendly = userFriendlyError(error);
            // The pointer form of dynamic_cast gives null for other exception types, which leaves
            // status at 0 instead of throwing again.
            if (const auto *backend = dynamic_cast<const BackendError *>(&error))
                result.status = backend->status();
        }
        co_return result;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// The counterpart of outcome for tasks without a value. An empty string stands for success, which
// is why callers compare the result with QString(): on a mismatch the test output then shows the
// error text itself.
QString failureOf(QCoro::Task<void> task)
{
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<QString> {
        try {
            co_await std::move(inner);
        } catch (const std::exception &error) {
            co_return errorText(error);
        }
        co_return QString();
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// The present, seen from the offset at which it is about noon. The app sends the clock's offset and
// the composer reckons "today" in it, so the day cannot turn while the test runs, whatever the
// machine's time; a bare offset names no zone, so no zone's rules come in between.
QDateTime noonSomewhere()
{
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const int minutesIntoDay = utc.time().hour() * 60 + utc.time().minute();
    // At 21:30 UTC, 1290 minutes have passed, so the offset is (720 - 1290) * 60 = -34200 seconds,
    // or -09:30, and the local time reads 12:00. Over a whole day the offset runs from +12:00 down
    // to -11:59.
    return utc.toOffsetFromUtc((12 * 60 - minutesIntoDay) * 60);
}

// A cart with a single line, which is all the sales in this file need.
QList<SalesCart::Entry> cartOf(const QString &productId, int quantity)
{
    return {SalesCart::Entry{productId, quantity}};
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one shop, two accounts and
// the sales made in initTestCase. The order matters: the chat test expects the owner's chat to be
// empty at the start, the 200-message test relies on it being emptied again, and the limit test
// comes last because it uses up the cashier's questions for the minute.
class tst_AssistantStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void ownerGetsTheBusinessFigures();
    void cashierGetsTheirBranch();
    void chatSurvivesANewStoreAndIsCleared();
    void oldestTwoHundredAreLoaded();
    void tooManyQuestionsAreRefusedClearly();

private:
    std::unique_ptr<StoreSession> signedIn(const QString &email);
    // Returns the new user's id and writes the generated address through the email pointer, for
    // signing in later.
    QString createAccount(const QString &prefix, const QJsonObject &metadata, QString *email);
    QString ask(StoreSession &session, const QString &question);

    QUrl m_url;
    QString m_key;
    // A direct connection to the database, used to set up rows and to check what was stored
    // without going through the app's stores.
    std::unique_ptr<TestDatabase> m_db;
    QString m_ownerId;
    QString m_ownerEmail;
    QString m_cashierId;
    QString m_cashierEmail;
    QString m_businessId;
    QString m_mainBranch;
    QString m_secondBranch;
};

// Builds the fixture that the other tests read: accounts, branches, products, then sales. A
// failure here keeps Qt Test from running the test functions, so they never compare figures from a
// half-built shop.
void tst_AssistantStore::initTestCase()
{
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    if (url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be "
              "set: start the local stack (scripts/local-backend start) and export what "
              "`scripts/local-backend env` prints.");
    m_url = QUrl(url);
    // Installed before the first store exists, and the expected dates in the tests are read from
    // this same clock.
    Clock::setInstance(std::make_unique<FixedClock>(noonSomewhere()));
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));

    // A shop with two branches: Marina sells rice and keeps little salt; Lekki sells beans to its
    // cashier's customers.
    m_ownerId = createAccount(QStringLiteral("ask"),
                              QJsonObject{{"account_type", "owner"},
                                          {"full_name", "Ada Asks"},
                                          {"business_name", "Ask Stores"},
                                          {"business_type", "Supermarket / Grocery"},
                                          {"business_address", "1 Marina, Lagos"},
                                          {"branch_name", "Marina"},
                                          {"currency_code", "GHS"},
                                          {"currency_symbol", "₵"}},
                              &m_ownerEmail);
    // The test inserts no business itself: the row is there once the owner has signed up with the
    // metadata above.
    m_businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                               {m_ownerId});
    // Has to run before Lekki is inserted. Until then the business has one branch, so the query
    // needs no name to pick Marina.
    m_mainBranch = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                               {m_businessId});
    m_secondBranch = m_db->value(QStringLiteral("insert into public.branches (business_id, name, address) "
                                                "values ($1, 'Lekki', '') returning id::text"),
                                 {m_businessId});
    // The parameters after the branch are name, cost, selling price and quantity. The difference
    // between the two prices is what the profit figures in the tests are worked out from.
    const QString product = QStringLiteral(
        "insert into public.products (business_id, branch_id, name, sku, barcode, cost_price, selling_price, "
        "quantity) values ($1, $2, $3, '', '', $4, $5, $6)");
    // Rice earns 1200 - 800 = 400 a unit. Three are sold below, which leaves 17, well clear of the
    // low-stock answer.
    m_db->exec(product, {m_businessId, m_mainBranch, "Rice", "800", "1200", "20"});
    // Salt with 3 left and Sugar with 0 give the stock question one product that is low and one
    // that is out, which the answer lists separately.
    m_db->exec(product, {m_businessId, m_mainBranch, "Salt", "50", "80", "3"});
    m_db->exec(product, {m_businessId, m_mainBranch, "Sugar", "100", "150", "0"});
    // Beans earn 500 - 300 = 200 a unit and are stocked only at Lekki, so each branch's answers
    // can be told apart.
    m_db->exec(product, {m_businessId, m_secondBranch, "Beans", "300", "500", "40"});

    m_cashierId = createAccount(QStringLiteral("ask-cashier"),
                                QJsonObject{{"account_type", "employee"}, {"full_name", "Lekki Cashier"}},
                                &m_cashierEmail);
    // The cashier's metadata names no business, so this row is what ties them to Lekki. It must
    // exist before the cashier signs in below.
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role) "
                              "values ($1, $2, $3, 'cashier')"),
               {m_businessId, m_cashierId, m_secondBranch});

    // Today: a cash sale of 2 rice and a credit sale of 1 rice to Mary at Marina; 3 beans at Lekki.
    auto owner = signedIn(m_ownerEmail);
    // Looked up by branch as well as name, because shops from earlier runs may have left products
    // called Rice in the same database.
    const QString rice = m_db->value(QStringLiteral("select id::text from public.products where branch_id = $1 "
                                                    "and name = 'Rice'"),
                                     {m_mainBranch});
    // 2 * 1200 = 2400 in cash. Together with the credit sale of 1200 this gives Marina's 3600 for
    // the day.
    QVERIFY(sellAndSend(owner->store, cartOf(rice, 2), QStringLiteral("Cash"), {}, {}));
    // The name and phone number given here come back in the answer about who owes money.
    QVERIFY(sellAndSend(owner->store, cartOf(rice, 1), QStringLiteral("Credit"),
                                                             QStringLiteral("Mary"), QStringLiteral("0801")));
    auto cashier = signedIn(m_cashierEmail);
    const QString beans = m_db->value(QStringLiteral("select id::text from public.products where name = 'Beans' "
                                                     "and branch_id = $1"),
                                      {m_secondBranch});
    QVERIFY(sellAndSend(cashier->store, cartOf(beans, 3), QStringLiteral("Cash"), {}, {}));
}

void tst_AssistantStore::cleanupTestCase()
{
    Clock::setInstance(nullptr);
}

// Signs up as the app would, then confirms the address directly in the database so that no mail
// has to be read. Eight characters of a fresh id make the address new on each run, so the test can
// be repeated on the same database.
QString tst_AssistantStore::createAccount(const QString &prefix, const QJsonObject &metadata, QString *email)
{
    *email = prefix + QLatin1Char('-') + newUuid().left(8) + QStringLiteral("@example.test");
    // A separate client with its session held in memory, so signing up does not touch the sessions
    // that signedIn opens.
    BackendClient signUpClient(m_url, m_key, std::make_unique<MemorySessionStorage>());
    QCoro::waitFor(signUpClient.signUp(*email, password, metadata));
    // One statement both confirms the address and returns the user's id; coalesce keeps a
    // confirmation time that is already set.
    return m_db->value(
        QStringLiteral("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) "
                       "where email = $1 returning id::text"),
        {*email});
}

// Each call builds a new store, so what a test reads through it was not left in memory by an
// earlier one. A failed sign-in is only logged and the session is still returned, so the checks
// that follow are what fail.
std::unique_ptr<StoreSession> tst_AssistantStore::signedIn(const QString &email)
{
    auto session = std::make_unique<StoreSession>(m_url, m_key);
    if (!QCoro::waitFor(session->store.session().signIn(email, password)))
        qWarning() << "sign-in failed:" << session->store.session().last_auth_error.value_or(QString());
    return session;
}

// Folds a failure into the returned text, so a single comparison covers both cases and a mismatch
// prints the reason. The "failed: " prefix is also what the cashier's debt check looks for.
QString tst_AssistantStore::ask(StoreSession &session, const QString &question)
{
    const Result<QString> answer = outcome(session.store.assistant().askAiAssistant(question, {}));
    if (answer.error)
        return QStringLiteral("failed: ") + *answer.error;
    return answer.value;
}

void tst_AssistantStore::ownerGetsTheBusinessFigures()
{
    auto owner = signedIn(m_ownerEmail);
    QCOMPARE(owner->store.business().currentBranchId(), m_mainBranch);
    // The composer reads "today" in the zone the request names: the clock's, as the app sends it.
    const QString today = Clock::now().date().toString(Qt::ISODate);

    // 2400 + 1200 = 3600 from 2 sales, 2 + 1 = 3 items, profit 3 * 400 = 1200, average 3600 / 2 =
    // 1800. The credit sale counts as a sale although nothing has been paid.
    QCOMPARE(ask(*owner, QStringLiteral("How much did I sell today?")),
             QStringLiteral("Sales today (%1) at Marina: ₵3,600 from 2 sales (3 items sold). Profit ₵1,200, "
                            "average sale ₵1,800.")
                 .arg(today));
    // Only the start and the figures are compared, leaving out the bracketed text between them.
    // The cost of goods is 3 * 800 = 2400.
    const QString profit = ask(*owner, QStringLiteral("What is my profit this month?"));
    QVERIFY2(profit.startsWith(QStringLiteral("Profit this month (")), qPrintable(profit));
    QVERIFY2(profit.contains(QStringLiteral("at Marina: ₵1,200 on sales of ₵3,600 (cost of goods ₵2,400")),
             qPrintable(profit));
    QCOMPARE(ask(*owner, QStringLiteral("Which products have fewer than 6 units?")),
             QStringLiteral("Stock alerts at Marina:\nOut of stock (1): Sugar.\nRunning low (5 or fewer left): "
                            "Salt 3 left."));
    // Of the two sales at Marina only Mary's is on credit, so the debt is 1200 and not 3600.
    QCOMPARE(ask(*owner, QStringLiteral("Who owes me money?")),
             QStringLiteral("Customers owe ₵1,200 at Marina on 1 unpaid credit sale (1 customer). Largest "
                            "debtors:\n- Mary (0801): ₵1,200 on 1 credit sale"));

    // On the other branch the owner sees that branch's figures.
    owner->store.business().setActiveBranch(m_secondBranch);
    // 3 * 500 = 1500 with a profit of 3 * 200 = 600. The same question now gives different
    // figures, so the store's active branch must reach the server function.
    QCOMPARE(ask(*owner, QStringLiteral("How much did I sell today?")),
             QStringLiteral("Sales today (%1) at Lekki: ₵1,500 from 1 sale (3 items sold). Profit ₵600, "
                            "average sale ₵1,500.")
                 .arg(today));
}

void tst_AssistantStore::cashierGetsTheirBranch()
{
    auto cashier = signedIn(m_cashierEmail);
    // The starting branch comes from the membership row, which names Lekki.
    QCOMPARE(cashier->store.business().currentBranchId(), m_secondBranch);
    const QString today = Clock::now().date().toString(Qt::ISODate);
    // A cashier's "I" is their own sales, told without profit, as their Reports shows them.
    QCOMPARE(ask(*cashier, QStringLiteral("How much did I sell today?")),
             QStringLiteral("Sales today (%1) by you at Lekki: ₵1,500 from 1 sale (3 items sold). Average sale "
                            "₵1,500.")
                 .arg(today));
    // This refusal is an ordinary answer, not an error: ask would have put "failed: " in front of
    // an exception's text.
    QCOMPARE(ask(*cashier, QStringLiteral("What is my profit today?")),
             QStringLiteral("That is for the owner or a manager."));
    const QString low = ask(*cashier, QStringLiteral("Which products have fewer than 6 units?"));
    QVERIFY2(!low.contains(QStringLiteral("Salt")) && !low.contains(QStringLiteral("Sugar")), qPrintable(low));
    const QString debts = ask(*cashier, QStringLiteral("Who owes me money?"));
    // The check for "failed" is needed because an error message would not mention Mary either and
    // would otherwise pass.
    QVERIFY2(!debts.contains(QStringLiteral("Mary")) && !debts.startsWith(QStringLiteral("failed")),
             qPrintable(debts));
    // Asking for the other branch by id is refused; the text the chat shows is the translation.
    cashier->store.business().active_branch_id = m_mainBranch;
    // The active branch was written straight into the field just above, so the question goes out
    // with Marina's id from a user who belongs to Lekki.
    const Result<QString> refused = outcome(cashier->store.assistant().askAiAssistant(
        QStringLiteral("How much did I sell today?"), {}));
    QVERIFY(refused.error);
    QCOMPARE(refused.status, 403);
    QVERIFY2(refused.error->contains(QStringLiteral("You do not have access to that branch.")),
             qPrintable(*refused.error));
}

// The inner blocks destroy their stores before the chat is read, so the rows checked further down
// can only come from the backend.
void tst_AssistantStore::chatSurvivesANewStoreAndIsCleared()
{
    {
        auto owner = signedIn(m_ownerEmail);
        AssistantStore &assistant = owner->store.assistant();
        QCOMPARE(failureOf(assistant.clearAiChatHistory()), QString()); // nothing stored yet: no failure
        // Saved with spaces at both ends; the read below expects the text without them.
        QCOMPARE(failureOf(assistant.saveAiChatMessage(true, QStringLiteral("  How much did I sell today?  "))),
                 QString());
        const QString answer = ask(*owner, QStringLiteral("How much did I sell today?"));
        QCOMPARE(failureOf(assistant.saveAiChatMessage(false, answer)), QString());
        QCOMPARE(failureOf(assistant.saveAiChatMessage(false, QStringLiteral("   "))), QString()); // not stored
    }
    {
        // A message by another user of the same business, to show that loading and clearing go by
        // user and not by business.
        auto cashier = signedIn(m_cashierEmail);
        QCOMPARE(failureOf(cashier->store.assistant().saveAiChatMessage(true, QStringLiteral("Cashier's own"))),
                 QString());
    }

    // A new program: the chat is read back, oldest first, and holds only the owner's messages.
    auto owner = signedIn(m_ownerEmail);
    const Result<QJsonArray> rows = outcome(owner->store.assistant().loadAiChatHistory());
    QVERIFY(!rows.error);
    // The owner saved three messages and the blank one was dropped without a failure, which leaves
    // two.
    QCOMPARE(rows.value.size(), 2);
    const QJsonObject question = rows.value.at(0).toObject();
    const QJsonObject answer = rows.value.at(1).toObject();
    // The flag passed to saveAiChatMessage decides the role: true is stored as "user" and false as
    // "assistant".
    QCOMPARE(question.value("role").toString(), QStringLiteral("user"));
    QCOMPARE(question.value("content").toString(), QStringLiteral("How much did I sell today?"));
    QCOMPARE(answer.value("role").toString(), QStringLiteral("assistant"));
    QVERIFY(answer.value("content").toString().startsWith(QStringLiteral("Sales today (")));
    QVERIFY(!question.value("id").toString().isEmpty());
    QVERIFY(!question.value("created_at").toString().isEmpty());

    QCOMPARE(failureOf(owner->store.assistant().clearAiChatHistory()), QString());
    QCOMPARE(outcome(owner->store.assistant().loadAiChatHistory()).value.size(), 0);
    QCOMPARE(failureOf(owner->store.assistant().clearAiChatHistory()), QString()); // already empty
    // The cashier's chat is theirs and stays.
    QCOMPARE(m_db->value(QStringLiteral("select count(*) from public.ai_chat_messages where user_id = $1"),
                         {m_cashierId}),
             QStringLiteral("1"));
}

void tst_AssistantStore::oldestTwoHundredAreLoaded()
{
    // Writes 230 messages one second apart, starting a day ago, so their order by time is
    // unambiguous and matches their numbers. Odd numbers are the user's and even ones the
    // assistant's.
    m_db->exec(QStringLiteral("insert into public.ai_chat_messages (business_id, user_id, role, content, created_at) "
                              "select $1::uuid, $2::uuid, case when n % 2 = 1 then 'user' else 'assistant' end, "
                              "'message ' || n, now() - interval '1 day' + n * interval '1 second' "
                              "from generate_series(1, 230) n"),
               {m_businessId, m_ownerId});
    auto owner = signedIn(m_ownerEmail);
    const Result<QJsonArray> rows = outcome(owner->store.assistant().loadAiChatHistory());
    QVERIFY(!rows.error);
    // 200 of the 230 come back, messages 1 to 200, so it is the 30 newest that are left out.
    QCOMPARE(rows.value.size(), 200);
    QCOMPARE(rows.value.first().toObject().value("content").toString(), QStringLiteral("message 1"));
    QCOMPARE(rows.value.last().toObject().value("content").toString(), QStringLiteral("message 200"));
    QCOMPARE(failureOf(owner->store.assistant().clearAiChatHistory()), QString());
}

// Keeps asking until the first refusal, then checks that it is the rate limit and that its
// translation is readable.
void tst_AssistantStore::tooManyQuestionsAreRefusedClearly()
{
    auto cashier = signedIn(m_cashierEmail);
    Result<QString> last;
    int asked = 0;
    // 20 questions a minute per user; this user has asked some already.
    while (asked < 25) {
        // Counted before the call, so the refused question is included: after 20 answers the
        // refusal would be number 21. Questions the cashier asked earlier in the same minute bring
        // it sooner, hence the check for at most 21.
        ++asked;
        last = outcome(cashier->store.assistant().askAiAssistant(QStringLiteral("How much did I sell today?"), {}));
        if (last.error)
            break;
    }
    QVERIFY2(last.error, "the 21st question within a minute was answered");
    QVERIFY(asked <= 21);
    // The loop stops at whatever error comes first, so the status is what proves this was the
    // limit and not some other failure.
    QCOMPARE(last.status, 429);
    QCOMPARE(*last.friendly, QStringLiteral("Too many requests were made. Please wait a moment and try again."));
}

// No widgets are used, so a core application is enough; it supplies the event loop that waitFor
// runs.
QTEST_GUILESS_MAIN(tst_AssistantStore)
#include "tst_assistant_store.moc"
