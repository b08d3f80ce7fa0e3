// Employee accounts against the local stack, end to end: the owner creates employees through the
// store (on a server that asks for e-mail confirmation and on one that does not), they sign in and
// get their role's sections and branch, the owner edits, moves and removes them and changes their
// login e-mail, and the owner's own session never moves. Also: what an owner may not attach.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (the
// superuser URL), as `scripts/local-backend env` prints them, and LEDGORA_BACKEND_BIN: the test
// starts two more servers of its own on the same database, one with e-mail confirmation and one
// without.

#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/navigation/ScreenContext.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace ledgora;

namespace {

// Each data row creates new shops and people under random addresses, so the rows share the
// database and the two servers that initTestCase starts, but no accounts. Each signed-in person is
// a separate Program with its own client, stored session and AppStore. The asynchronous calls are
// run to their end by await, or by failureOf where the error text is what gets checked. The tests
// act through the store or the bare client, and use m_db for what goes round the API: confirming
// an owner, reading a mailed code, or counting rows no client may see.
const QString password = QStringLiteral("Staff-pass-2025");

// A ledgora-backend of the test's own on the stack's database.
class ServerProcess
{
public:
    // Picks a port, launches the binary on it and polls its health address until it answers 200.
    // On failure it writes the reason through error, which must not be null, and returns false;
    // url and key may be filled by then, so only the result tells whether the server can be used.
    bool start(bool confirmEmail, const QString &databaseUrl, QString *error)
    {
        const QString binary = qEnvironmentVariable("LEDGORA_BACKEND_BIN");
        if (binary.isEmpty()) {
            *error = QStringLiteral("LEDGORA_BACKEND_BIN is not set (the path of ledgora-backend)");
            return false;
        }
        // Port 0 lets the system choose a free port. Its number has to be read before close(),
        // after which serverPort() gives 0, and the probe has to be closed before the backend can
        // listen there.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        // A new key for each start, given to the server through its environment below and to the
        // clients through this field.
        key = QStringLiteral("sb_publishable_") + newUuid().remove(QLatin1Char('-'));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // keys() returns a list of its own, so removing from env inside the loop does not disturb
        // the iteration. Dropping what was inherited keeps the settings exported for the local
        // stack away from this server, which sees just the three set below.
        for (const QString &name : env.keys()) {
            if (name.startsWith(QLatin1String("LEDGORA_")))
                env.remove(name);
        }
        env.insert(QStringLiteral("LEDGORA_DATABASE_URL"), databaseUrl);
        // The two servers share a database but get different secrets, so a test stays on one
        // server from its first sign-up to its last check.
        env.insert(QStringLiteral("LEDGORA_JWT_SECRET"), newUuid() + newUuid());
        env.insert(QStringLiteral("LEDGORA_PUBLISHABLE_KEY"), key);
        m_process.setProcessEnvironment(env);
        // Errors of the backend appear in the test's own error output, where a failed start can be
        // read; its standard output is discarded. Neither piles up in the QProcess.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // The listen address has to agree with url above. Apart from the port, the value after
        // --confirm-email is the one argument in which the two servers differ.
        m_process.start(binary, {QStringLiteral("serve"), QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--confirm-email"),
                                 confirmEmail ? QStringLiteral("true") : QStringLiteral("false")});
        // This shows only that the process was launched; whether it serves requests is found out
        // by the polling below.
        if (!m_process.waitForStarted(10000)) {
            *error = QStringLiteral("ledgora-backend did not start: ") + m_process.errorString();
            return false;
        }
        QNetworkAccessManager network;
        // The predicate also returns true once the process has exited, which ends the wait at once
        // instead of using up the 20 seconds. The state check after the wait then turns that case
        // into a failure.
        const bool up = QTest::qWaitFor(
            [&] {
                if (m_process.state() != QProcess::Running)
                    return true;
                QNetworkRequest request(url.resolved(QUrl(QStringLiteral("/auth/v1/health"))));
                request.setRawHeader("apikey", key.toUtf8());
                QNetworkReply *reply = network.get(request);
                // The wait runs the event loop, which the reply needs to make progress. A request
                // that was refused or is unfinished after two seconds has no status attribute, so
                // toInt() gives 0 and polling goes on.
                QTest::qWaitFor([reply] { return reply->isFinished(); }, 2000);
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                reply->deleteLater();
                if (status == 200)
                    return true;
                QTest::qWait(100);
                return false;
            },
            20000);
        if (!up || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("ledgora-backend did not answer on ") + url.toString();
            return false;
        }
        return true;
    }
    // Asks the server to end and kills it only if it is still there after five seconds. No wait
    // follows kill(), because the destructor of QProcess waits for the process itself.
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }

    // Both are empty until start() fills them, so a client may be built for this server only after
    // that.
    QUrl url;
    QString key;

private:
    QProcess m_process;
};

// Keeps what a client stores and counts the writes, so that a test sees the stored session.
class RecordingStorage : public SessionStorage
{
public:
    // The value and the counter belong to the caller and must outlive this object. The client
    // takes ownership of the storage, so these pointers are how the test keeps its view of what
    // was stored.
    RecordingStorage(std::optional<QByteArray> *value, int *writes)
        : m_value(value)
        , m_writes(writes)
    {
    }
    std::optional<QByteArray> load() override { return *m_value; }
    void save(const QByteArray &session) override
    {
        *m_value = session;
        // Counts even when the bytes are the same as before, so that a needless rewrite of the
        // session shows up as well.
        ++*m_writes;
    }
    // Clearing counts as a write too, even when nothing was stored, so a dropped session cannot go
    // unnoticed.
    void clear() override
    {
        m_value->reset();
        ++*m_writes;
    }

private:
    std::optional<QByteArray> *m_value;
    int *m_writes;
};

// One running program: a client whose stored session the test sees, and a store on it.
struct Program
{
    // Starts with nothing stored, so a new Program has no earlier session to load, even when the
    // same person is signed in on another one.
    explicit Program(const ServerProcess &server)
        : client(server.url, server.key, std::make_unique<RecordingStorage>(&stored, &writes))
        , store(client)
    {
    }
    // This body runs before the members are destroyed, so objects queued with deleteLater are
    // deleted while the client and the store still exist. The null receiver covers the pending
    // deletions of the whole thread.
    ~Program() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The session as the client holds it and as it stored it, and how often it stored.
    QString sessionState() const
    {
        const QByteArray held = client.currentSession() ? client.currentSession()->toJson() : QByteArray();
        // With no session and no writes this gives "||0". The counter at the end makes two states
        // differ when the same session was merely stored again, for example "|1" against "|2".
        return QString::fromUtf8(held + '|' + stored.value_or(QByteArray()) + '|' + QByteArray::number(writes));
    }

    // The order of these fields matters: they are initialised from top to bottom and destroyed in
    // reverse. The storage is given the addresses of stored and writes, and the store works on
    // client, so each has to exist before and outlive what follows it.
    std::optional<QByteArray> stored;
    int writes = 0;
    BackendClient client;
    AppStore store;
};

// What createShop made, with the ids as text. branchId is the branch that came with the sign-up
// and secondBranchId the one inserted afterwards; the owner signs in with the shared password.
struct Shop
{
    QString ownerEmail;
    QString businessId;
    QString branchId;
    QString secondBranchId;
};

// Runs the event loop until the task ends and returns its result. An exception from the task is
// thrown again here, so this suits calls that should succeed or that report a refusal as false; a
// refusal that is thrown belongs in failureOf.
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The error text a task ended with, "" when it succeeded.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    // The task is a parameter and not a capture, because parameters are moved into the coroutine's
    // own frame and stay valid while it is suspended. Its result is dropped, so the same helper
    // serves tasks that return rows, flags or nothing.
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<QString> {
        try {
            co_await std::move(inner);
        } catch (const std::exception &error) {
            // The prefix keeps a failure apart from success even if its error text is empty, since
            // callers test for an empty string. They also search the text for database codes and
            // messages.
            co_return QStringLiteral("failed: ") + errorText(error);
        }
        co_return QString();
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// Nothing in these tests deletes accounts, so the eight characters from a new UUID keep repeated
// runs on the same database from meeting an address already taken.
QString uniqueEmail(const QString &prefix)
{
    return prefix + QLatin1Char('-') + newUuid().left(8) + QStringLiteral("@example.test");
}

} // namespace

// Qt Test calls initTestCase first and then each test slot once for each row of the _data slot of
// the same name. The tests share only the members at the bottom and do not build on each other's
// accounts.
class tst_StaffAccounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void employeeLifecycle_data();
    void employeeLifecycle();
    void eachRoleSeesItsSections_data();
    void eachRoleSeesItsSections();
    void changeLoginEmail_data();
    void changeLoginEmail();
    void failedMembershipIsFinishedByAddingAgain_data();
    void failedMembershipIsFinishedByAddingAgain();
    void takingOverAccountsIsRefused_data();
    void takingOverAccountsIsRefused();
    void pendingAddressesStayTheirOwners_data();
    void pendingAddressesStayTheirOwners();

private:
    // Dereferences what initTestCase created. If that setup fails, Qt Test does not run the test
    // slots, so a null pointer is not reached here.
    const ServerProcess &server(bool confirmEmail) const { return confirmEmail ? *m_confirming : *m_direct; }
    Shop createShop(const ServerProcess &server, const QString &prefix);
    // Confirms the address with its e-mailed code when the server asked for one.
    void confirmWithCode(const ServerProcess &server, const QString &email);
    // The employee signs in on a program of its own.
    std::unique_ptr<Program> signInEmployee(const ServerProcess &server, const QString &email,
                                            const QString &typed, bool mustConfirm);
    EmployeeRecord employeeWithEmail(const AppStore &store, const QString &email) const;
    // One row with e-mail confirmation on the server, one without.
    static void confirmationRows()
    {
        // The name and type of this column must match QFETCH(bool, confirmEmail) in each test that
        // uses these rows.
        QTest::addColumn<bool>("confirmEmail");
        QTest::newRow("e-mail confirmation") << true;
        QTest::newRow("no e-mail confirmation") << false;
    }

    QString m_databaseUrl;
    // A direct connection to the database both servers use. As superuser it sees rows whatever a
    // signed-in client is allowed to read.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerProcess> m_confirming;
    std::unique_ptr<ServerProcess> m_direct;
};

// Each step is checked before the next, so a broken setup is reported with its own cause. The
// second server starts only once the first one answers, and therefore cannot be handed the port
// the first already occupies.
void tst_StaffAccounts::initTestCase()
{
    m_databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    if (m_databaseUrl.isEmpty())
        QFAIL("LEDGORA_DATABASE_URL must be set: start the local stack (scripts/local-backend start) and "
              "export what `scripts/local-backend env` prints.");
    m_db = std::make_unique<TestDatabase>(m_databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
    QString error;
    m_confirming = std::make_unique<ServerProcess>();
    QVERIFY2(m_confirming->start(true, m_databaseUrl, &error), qPrintable(error));
    m_direct = std::make_unique<ServerProcess>();
    QVERIFY2(m_direct->start(false, m_databaseUrl, &error), qPrintable(error));
}

// Signs the owner up through the API and does the rest over SQL. Each query needs the id the one
// before it returned, so the order of owner, business and branch is fixed.
Shop tst_StaffAccounts::createShop(const ServerProcess &server, const QString &prefix)
{
    Shop shop;
    shop.ownerEmail = uniqueEmail(prefix);
    // The business and its first branch are not inserted by this function: the queries below
    // expect the sign-up with this metadata to have made them.
    const QJsonObject metadata{{"account_type", "owner"},
                               {"full_name", prefix + QStringLiteral(" Owner")},
                               {"business_name", prefix + QStringLiteral(" Stores")},
                               {"business_type", "Supermarket / Grocery"},
                               {"business_address", "1 Marina, Lagos"},
                               {"branch_name", "Marina"},
                               {"currency_code", "NGN"},
                               {"currency_symbol", "₦"}};
    // A throwaway client with storage in memory, so the sign-up leaves no session in any Program
    // and each test signs the owner in for itself.
    BackendClient signUpClient(server.url, server.key, std::make_unique<MemorySessionStorage>());
    await(signUpClient.signUp(shop.ownerEmail, password, metadata));
    // Confirms the owner without a mailed code. coalesce keeps a time that is already set and
    // fills in a missing one, so the same statement works for both servers, and returning delivers
    // the id in the same step.
    const QString ownerId = m_db->value(
        QStringLiteral("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) "
                       "where email = $1 returning id::text"),
        {shop.ownerEmail});
    shop.businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                                  {ownerId});
    // Has to run before the insert below: at this point the business has the one branch from the
    // sign-up, so no name is needed to pick it.
    shop.branchId = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                                {shop.businessId});
    shop.secondBranchId = m_db->value(
        QStringLiteral("insert into public.branches (business_id, name, address) values ($1, 'Ikeja', '') "
                       "returning id::text"),
        {shop.businessId});
    return shop;
}

// Redeems the code on a client of its own and throws away the session this yields; the
// confirmation itself stays with the account. A failed check returns only from this function, so
// the caller carries on with the test already marked as failed.
void tst_StaffAccounts::confirmWithCode(const ServerProcess &server, const QString &email)
{
    // Mails to one address pile up in the outbox, so the highest id is taken. That matters where
    // an address was signed up twice.
    const QString body = m_db->value(
        QStringLiteral("select body from ledgora_local.outbox where to_address = lower($1) order by id desc limit 1"),
        {email});
    // The word boundaries require exactly six digits standing alone: "code 123456." gives 123456,
    // while 1234567 gives no match.
    const QRegularExpressionMatch code = QRegularExpression(QStringLiteral("\\b([0-9]{6})\\b")).match(body);
    QVERIFY2(code.hasMatch(), "the confirmation code was e-mailed");
    BackendClient client(server.url, server.key, std::make_unique<MemorySessionStorage>());
    QVERIFY(await(client.verifyOtp(email, code.captured(1), OtpType::Email)).has_value());
}

// Returns null when the sign-in fails, so callers check the pointer first. Pass mustConfirm only
// for an address still waiting for confirmation: the first attempt then has to be refused for that
// reason, the code is redeemed, and the same Program tries again. On a confirmed address that
// first attempt would succeed and fail the check.
std::unique_ptr<Program> tst_StaffAccounts::signInEmployee(const ServerProcess &server, const QString &email,
                                                           const QString &typed, bool mustConfirm)
{
    auto program = std::make_unique<Program>(server);
    if (mustConfirm) {
        // QVERIFY leaves with a bare return, which a function returning a pointer does not accept;
        // the lambda returns void and gives it a place. After a failed check in it, the sign-in
        // below is still tried.
        [&] {
            QVERIFY(!await(program->store.session().signIn(email, typed)));
            QVERIFY(program->store.session().lastSignInNeedsEmailVerification());
            confirmWithCode(server, email);
        }();
    }
    const bool signedIn = await(program->store.session().signIn(email, typed));
    if (!signedIn)
        qWarning() << "sign-in failed:" << program->store.session().friendlyLastAuthError(QString());
    // The explicit move is needed because a conditional expression is not a plain return of a
    // local variable, and a unique_ptr cannot be copied.
    return signedIn ? std::move(program) : nullptr;
}

// Searches the list the store holds now and asks no server, so a change made by another Program
// shows only after a refresh. Without a match the record is a default one; the tests read an empty
// user_id as "not attached". The result is a copy and does not follow later changes.
EmployeeRecord tst_StaffAccounts::employeeWithEmail(const AppStore &store, const QString &email) const
{
    for (const EmployeeRecord &e : store.staff().employees) {
        if (e.email.compare(email, Qt::CaseInsensitive) == 0)
            return e;
    }
    return {};
}

void tst_StaffAccounts::employeeLifecycle_data()
{
    confirmationRows();
}

// One employee passes through the states in order, and each step needs the one before: the record
// read after the login goes into updateEmployee, and the session opened after the move is the one
// tried after the removal.
void tst_StaffAccounts::employeeLifecycle()
{
    QFETCH(bool, confirmEmail);
    const ServerProcess &srv = server(confirmEmail);
    const Shop shop = createShop(srv, QStringLiteral("life"));
    Program owner(srv);
    QVERIFY(await(owner.store.session().signIn(shop.ownerEmail, password)));
    // Taken after the owner's sign-in, which stores a session itself. From here on, equal text
    // means the owner's client neither replaced its session nor stored it again.
    const QString ownerSession = owner.sessionState();
    QSignalSpy sessionSpy(&owner.client, &BackendClient::sessionChanged);

    // Created: the owner's session, its stored copy and its notifications stay as they were.
    const QString email = uniqueEmail(QStringLiteral("kemi"));
    // addEmployee reports whether the address still has to be confirmed, so the expected result is
    // confirmEmail itself. The space in front of the address has to be trimmed on the way, because
    // the lookup below uses the address without it.
    QCOMPARE(await(owner.store.staff().addEmployee(shop.branchId, QStringLiteral(" ") + email, QStringLiteral("Kemi Ade"),
                                                   QStringLiteral("0803 111"), UserRole::cashier, password)),
             confirmEmail);
    QCOMPARE(owner.sessionState(), ownerSession);
    QCOMPARE(sessionSpy.count(), 0);
    EmployeeRecord kemi = employeeWithEmail(owner.store, email);
    if (confirmEmail) {
        // Not attached before the address is confirmed: held until the first sign-in.
        QVERIFY(kemi.user_id.isEmpty());
        // The count is cast to text because value() results are compared as strings.
        QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.business_members m join auth.users u "
                                            "on u.id = m.user_id where u.email = lower($1)"),
                             {email}),
                 QStringLiteral("0"));
    } else {
        QVERIFY(!kemi.user_id.isEmpty());
        QCOMPARE(kemi.full_name, QStringLiteral("Kemi Ade"));
        QCOMPARE(kemi.role, UserRole::cashier);
        QCOMPARE(kemi.branch_id, shop.branchId);
        // Creating the account must not count as a login of the employee.
        QVERIFY(!kemi.last_login_at);
        QCOMPARE(kemi.login_count, 0);
    }

    // The cashier signs in (confirming the address first where asked) on the branch given.
    std::unique_ptr<Program> cashier = signInEmployee(srv, email, password, confirmEmail);
    QVERIFY(cashier);
    QCOMPARE(cashier->store.session().current_user->role, UserRole::cashier);
    QCOMPARE(cashier->store.business().currentBranchId(), shop.branchId);

    // The owner sees the login.
    QCOMPARE(failureOf(owner.store.workspace().refresh()), QString());
    kemi = employeeWithEmail(owner.store, email);
    QCOMPARE(kemi.full_name, QStringLiteral("Kemi Ade"));
    QCOMPARE(kemi.phone, QStringLiteral("0803 111"));
    // One in both rows: with confirmation, signInEmployee first made a refused attempt and
    // redeemed a code, and neither may count as a login.
    QCOMPARE(kemi.login_count, 1);
    QCOMPARE(kemi.login_history.size(), 1);
    QVERIFY(kemi.last_login_at);

    // Moved to the other branch as an accountant: the next sign-in shows it.
    QCOMPARE(failureOf(owner.store.staff().updateEmployee(shop.secondBranchId, kemi, QStringLiteral("Kemi Adeyemi"),
                                                          QStringLiteral("0803 222"), UserRole::accountant)),
             QString());
    // Read without a refresh, so updateEmployee has to bring the owner's list up to date itself.
    kemi = employeeWithEmail(owner.store, email);
    QCOMPARE(kemi.full_name, QStringLiteral("Kemi Adeyemi"));
    QCOMPARE(kemi.role, UserRole::accountant);
    QCOMPARE(kemi.branch_id, shop.secondBranchId);
    // No confirmation in either row, since the address was confirmed at the cashier's first
    // sign-in where that was needed.
    std::unique_ptr<Program> moved = signInEmployee(srv, email, password, false);
    QVERIFY(moved);
    QCOMPARE(moved->store.session().current_user->role, UserRole::accountant);
    QCOMPARE(moved->store.business().currentBranchId(), shop.secondBranchId);
    QCOMPARE(moved->store.session().current_user->display_name, QStringLiteral("Kemi Adeyemi"));

    // Removed: gone from the list, and the employee's next requests, on a token still valid,
    // read nothing and write nothing.
    QCOMPARE(failureOf(owner.store.staff().deactivateEmployee(kemi)), QString());
    QVERIFY(employeeWithEmail(owner.store, email).user_id.isEmpty());
    // Rows out of reach are filtered and not refused, so the proof is an empty result; a thrown
    // error would fail the test here.
    QCOMPARE(await(moved->client.select(Query(QStringLiteral("branches")))).size(), 0);
    QCOMPARE(await(moved->client.select(Query(QStringLiteral("business_members")))).size(), 0);
    // A call that writes is refused outright instead. 42501 is PostgreSQL's code for insufficient
    // privilege, and failureOf keeps it in the text.
    QVERIFY(failureOf(moved->client.rpc(QStringLiteral("record_login"),
                                        QJsonObject{{"p_business_id", shop.businessId}}))
                .contains(QLatin1String("42501")));
    QVERIFY(!failureOf(moved->store.workspace().loadWorkspace()).isEmpty());
    // A separate Program, because moved still holds the session from before the removal; this one
    // shows that a new sign-in is turned away as well.
    std::unique_ptr<Program> again = std::make_unique<Program>(srv);
    QVERIFY(!await(again->store.session().signIn(email, password)));

    QCOMPARE(owner.sessionState(), ownerSession);
    QCOMPARE(sessionSpy.count(), 0);
}

void tst_StaffAccounts::eachRoleSeesItsSections_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QStringList>("sections");
    // The lists are compared in order, and their first entry is also the section expected to be
    // open at the start: Sales here, Inventory and History in the other rows.
    QTest::newRow("cashier") << int(UserRole::cashier) << QStringList{"Sales", "Reports", "AI Assistant"};
    QTest::newRow("stock manager") << int(UserRole::stockManager)
                                   << QStringList{"Inventory", "Purchases", "Suppliers", "AI Assistant"};
    QTest::newRow("accountant") << int(UserRole::accountant)
                                << QStringList{"History", "Credit", "Expenses", "Reports", "AI Assistant"};
}

void tst_StaffAccounts::eachRoleSeesItsSections()
{
    QFETCH(int, role);
    QFETCH(QStringList, sections);
    // Without confirmation the employee is attached as soon as addEmployee returns, so no mailed
    // code is needed.
    const ServerProcess &srv = server(false);
    const Shop shop = createShop(srv, QStringLiteral("roles"));
    Program owner(srv);
    QVERIFY(await(owner.store.session().signIn(shop.ownerEmail, password)));
    const QString email = uniqueEmail(QStringLiteral("staff"));
    QCOMPARE(await(owner.store.staff().addEmployee(shop.secondBranchId, email, QStringLiteral("New Hand"), QString(),
                                                   UserRole(role), password)),
             false);

    std::unique_ptr<Program> employee = signInEmployee(srv, email, password, false);
    QVERIFY(employee);
    // The dashboard is built only after the sign-in, because its sections follow from the role of
    // the signed-in user. The navigator and the employee's store are declared before it and so
    // outlive it.
    AppNavigator navigator;
    OwnerDashboardScreen dashboard(ScreenContext{employee->store, navigator});
    QCOMPARE(dashboard.allowedSections(), sections);
    QCOMPARE(dashboard.currentSection(), sections.first());
    // The employee was put in the second branch, so falling back to the shop's first one would
    // show here.
    QCOMPARE(employee->store.business().currentBranchId(), shop.secondBranchId);
}

void tst_StaffAccounts::changeLoginEmail_data()
{
    confirmationRows();
}

// The new address becomes a second account that takes over the employee's place, which is why a
// password is passed along and the user id must differ afterwards. Without confirmation the move
// is complete when the call returns; with it, at the first sign-in under the new address.
void tst_StaffAccounts::changeLoginEmail()
{
    QFETCH(bool, confirmEmail);
    const ServerProcess &srv = server(confirmEmail);
    const Shop shop = createShop(srv, QStringLiteral("moves"));
    Program owner(srv);
    QVERIFY(await(owner.store.session().signIn(shop.ownerEmail, password)));
    const QString oldEmail = uniqueEmail(QStringLiteral("tunde"));
    await(owner.store.staff().addEmployee(shop.branchId, oldEmail, QStringLiteral("Tunde"), QStringLiteral("0701"),
                                          UserRole::stockManager, password));
    // Only the effect of this sign-in is needed, so its Program is dropped at once. With
    // confirmation the employee is attached only now, and the refresh that follows gives the
    // owner's record its user id.
    QVERIFY(signInEmployee(srv, oldEmail, password, confirmEmail));
    QCOMPARE(failureOf(owner.store.workspace().refresh()), QString());
    // A copy that keeps the old user id, for comparison after the owner's list has changed.
    const EmployeeRecord tunde = employeeWithEmail(owner.store, oldEmail);
    const QString ownerSession = owner.sessionState();

    // The employee's own present address goes to the sign-up and is refused there.
    QVERIFY(failureOf(owner.store.staff().changeEmployeeLoginEmail(tunde, oldEmail, password)).startsWith(
        QLatin1String("failed: ")));

    const QString newEmail = uniqueEmail(QStringLiteral("tunde-new"));
    const QString newPassword = QStringLiteral("Moved-pass-2025");
    QCOMPARE(await(owner.store.staff().changeEmployeeLoginEmail(tunde, newEmail, newPassword)), confirmEmail);
    QCOMPARE(owner.sessionState(), ownerSession);
    std::unique_ptr<Program> fresh;
    if (confirmEmail) {
        // The move waits for the new address to be confirmed; the present login works till then.
        QCOMPARE(employeeWithEmail(owner.store, oldEmail).user_id, tunde.user_id);
        QVERIFY(signInEmployee(srv, oldEmail, password, false));
        // This sign-in completes the move, so the owner's refresh has to come after it.
        fresh = signInEmployee(srv, newEmail, newPassword, true);
        QVERIFY(fresh);
        QCOMPARE(failureOf(owner.store.workspace().refresh()), QString());
    }
    // In the row without confirmation no refresh came before this, so changeEmployeeLoginEmail
    // must have updated the owner's list itself.
    const EmployeeRecord moved = employeeWithEmail(owner.store, newEmail);
    QVERIFY(!moved.user_id.isEmpty());
    QVERIFY(moved.user_id != tunde.user_id);
    QCOMPARE(moved.full_name, QStringLiteral("Tunde"));
    QCOMPARE(moved.role, UserRole::stockManager);
    QVERIFY(employeeWithEmail(owner.store, oldEmail).user_id.isEmpty());

    // The old address no longer gets in; the new one does, with the same role and branch.
    Program old(srv);
    QVERIFY(!await(old.store.session().signIn(oldEmail, password)));
    if (!fresh)
        fresh = signInEmployee(srv, newEmail, newPassword, false);
    QVERIFY(fresh);
    QCOMPARE(fresh->store.session().current_user->role, UserRole::stockManager);
    QCOMPARE(fresh->store.business().currentBranchId(), shop.branchId);
}

void tst_StaffAccounts::failedMembershipIsFinishedByAddingAgain_data()
{
    confirmationRows();
}

// A random UUID as the branch makes addEmployee fail after the sign-up has gone through. The
// second call repeats the address and password with a real branch, and must pick up the existing
// login instead of stopping at it.
void tst_StaffAccounts::failedMembershipIsFinishedByAddingAgain()
{
    QFETCH(bool, confirmEmail);
    const ServerProcess &srv = server(confirmEmail);
    const Shop shop = createShop(srv, QStringLiteral("retry"));
    Program owner(srv);
    QVERIFY(await(owner.store.session().signIn(shop.ownerEmail, password)));
    const QString email = uniqueEmail(QStringLiteral("ada"));

    // The login is made, its membership (or, where the address must be confirmed first, the hold
    // of its membership) refused: a branch closed meanwhile.
    const QString failure = failureOf(owner.store.staff().addEmployee(newUuid(), email, QStringLiteral("Ada"), QString(),
                                                                      UserRole::cashier, password));
    // The rows fail at different points. With confirmation the hold is refused and the text names
    // the branch; without it the login exists already, and the text tells the owner how to finish.
    QVERIFY2(failure.contains(confirmEmail ? QLatin1String("branch not found")
                                           : QLatin1String("Add the employee again with the same email and password to finish.")),
             qPrintable(failure));
    QVERIFY(employeeWithEmail(owner.store, email).user_id.isEmpty());

    // Adding again with the same address finishes it.
    QCOMPARE(await(owner.store.staff().addEmployee(shop.branchId, email, QStringLiteral("Ada"), QString(),
                                                   UserRole::cashier, password)),
             confirmEmail);
    // With confirmation the id is still empty, without it the id is there at once, so isEmpty()
    // has to equal confirmEmail.
    QCOMPARE(employeeWithEmail(owner.store, email).user_id.isEmpty(), confirmEmail);
    std::unique_ptr<Program> ada = signInEmployee(srv, email, password, confirmEmail);
    QVERIFY(ada);
    // business_id is optional and QCOMPARE wants the same type on both sides, so the expected id
    // is wrapped.
    QCOMPARE(ada->store.business().business_id, std::optional<QString>(shop.businessId));
}

void tst_StaffAccounts::takingOverAccountsIsRefused_data()
{
    QTest::addColumn<QString>("victim");
    QTest::newRow("another business's owner") << "owner";
    QTest::newRow("an employee of another business") << "employee";
    QTest::newRow("an account not made for this business") << "loner";
}

// The owner of mine tries three ways to get hold of an account from outside: inserting a
// membership, replacing an employee's login with it, and editing it as an employee. Afterwards the
// test checks that nothing was written and nothing can be read.
void tst_StaffAccounts::takingOverAccountsIsRefused()
{
    QFETCH(QString, victim);
    const ServerProcess &srv = server(false);
    const Shop mine = createShop(srv, QStringLiteral("taker"));
    const Shop theirs = createShop(srv, QStringLiteral("victim"));
    Program owner(srv);
    QVERIFY(await(owner.store.session().signIn(mine.ownerEmail, password)));
    const QString helperEmail = uniqueEmail(QStringLiteral("helper"));
    await(owner.store.staff().addEmployee(mine.branchId, helperEmail, QStringLiteral("Helper"), QString(),
                                          UserRole::cashier, password));
    // Helper does belong to this business, so p_old_user_id is valid in the replace call below and
    // the refusal has to come from p_new_user_id.
    const EmployeeRecord helper = employeeWithEmail(owner.store, helperEmail);

    QString victimEmail;
    if (victim == QLatin1String("owner")) {
        victimEmail = theirs.ownerEmail;
    } else if (victim == QLatin1String("employee")) {
        Program other(srv);
        QVERIFY(await(other.store.session().signIn(theirs.ownerEmail, password)));
        victimEmail = uniqueEmail(QStringLiteral("their-cashier"));
        await(other.store.staff().addEmployee(theirs.branchId, victimEmail, QStringLiteral("Their Cashier"), QString(),
                                              UserRole::cashier, password));
    } else {
        victimEmail = uniqueEmail(QStringLiteral("loner"));
        BackendClient signUpClient(srv.url, srv.key, std::make_unique<MemorySessionStorage>());
        await(signUpClient.signUp(victimEmail, password,
                                  QJsonObject{{"account_type", "employee"}, {"full_name", "Loner"}}));
    }
    const QString victimId =
        m_db->value(QStringLiteral("select id::text from auth.users where email = lower($1)"), {victimEmail});
    // The victim signs in where they can, leaving login events there.
    Program victimProgram(srv);
    await(victimProgram.store.session().signIn(victimEmail, password));

    // Goes to the client directly and not through the store, so nothing in the app can refuse
    // first and the answer is the server's own.
    const QString inserted = failureOf(owner.client.insert(
        QStringLiteral("business_members"),
        QJsonObject{{"business_id", mine.businessId}, {"user_id", victimId}, {"branch_id", mine.branchId},
                    {"role", "cashier"}, {"active", true}}));
    QVERIFY2(inserted.contains(QLatin1String("42501")), qPrintable(inserted));
    const QString replaced = failureOf(owner.client.rpc(
        QStringLiteral("replace_employee_login"),
        QJsonObject{{"p_business_id", mine.businessId}, {"p_old_user_id", helper.user_id}, {"p_new_user_id", victimId},
                    {"p_full_name", "Taken"}, {"p_phone", ""}, {"p_role", "cashier"}, {"p_branch_id", mine.branchId}}));
    QVERIFY2(replaced.contains(QLatin1String("42501")), qPrintable(replaced));
    // Any failure is accepted here, without a fixed code; that the call changed nothing is shown
    // by the name and the membership count below.
    QVERIFY(!failureOf(owner.client.rpc(QStringLiteral("update_employee_details"),
                                        QJsonObject{{"p_business_id", mine.businessId}, {"p_employee_user_id", victimId},
                                                    {"p_full_name", "Renamed"}, {"p_phone", ""},
                                                    {"p_role", "cashier"}, {"p_branch_id", mine.branchId}}))
                 .isEmpty());

    // Nothing of the victim is readable to this owner, and their name is their own.
    QCOMPARE(await(owner.client.select(Query(QStringLiteral("profiles")).whereEq(QStringLiteral("user_id"), victimId)))
                 .size(),
             0);
    QCOMPARE(await(owner.client.select(
                       Query(QStringLiteral("employee_login_events")).whereEq(QStringLiteral("user_id"), victimId)))
                 .size(),
             0);
    // Compared with the name sent in the refused update, because each row's victim has a different
    // name to begin with.
    QVERIFY(m_db->value(QStringLiteral("select full_name from public.profiles where user_id = $1"), {victimId})
            != QLatin1String("Renamed"));
    // Limited to this owner's business, since the victim may rightly have a membership in another
    // one.
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.business_members where user_id = $1 "
                                        "and business_id = $2"),
                         {victimId, mine.businessId}),
             QStringLiteral("0"));
}

// An address an owner signed up as an employee login and that is not confirmed yet: nothing
// attaches it before its confirmation, the address's owner signing it up for themselves does not
// end in that business, and another employer can still onboard it.
void tst_StaffAccounts::pendingAddressesStayTheirOwners_data()
{
    QTest::addColumn<QString>("later");
    QTest::newRow("its owner signs up as an owner and confirms") << "owner";
    QTest::newRow("another employer onboards it") << "employer";
}

// Uses the confirming server in both rows, since only there does a new address stay pending.
void tst_StaffAccounts::pendingAddressesStayTheirOwners()
{
    QFETCH(QString, later);
    const ServerProcess &srv = server(true);
    const Shop first = createShop(srv, QStringLiteral("early"));
    Program owner(srv);
    QVERIFY(await(owner.store.session().signIn(first.ownerEmail, password)));
    const QString email = uniqueEmail(QStringLiteral("claimed"));
    QCOMPARE(await(owner.store.staff().addEmployee(first.branchId, email, QStringLiteral("Claimed"), QStringLiteral("0700"),
                                                   UserRole::cashier, password)),
             true);
    const QString userId = m_db->value(QStringLiteral("select id::text from auth.users where email = lower($1)"), {email});
    const QString inserted = failureOf(owner.client.insert(
        QStringLiteral("business_members"),
        QJsonObject{{"business_id", first.businessId}, {"user_id", userId}, {"branch_id", first.branchId},
                    {"role", "cashier"}, {"active", true}}));
    QVERIFY2(inserted.contains(QLatin1String("42501")), qPrintable(inserted));
    // Lists the businesses of the active memberships, joined by commas. string_agg over no rows is
    // null, which coalesce turns into an empty string. Comparing with a single id therefore proves
    // that this membership exists and that no other does.
    const QString memberships = QStringLiteral("select coalesce(string_agg(business_id::text, ','), '') "
                                               "from public.business_members where user_id = $1 and active");

    if (later == QLatin1String("owner")) {
        // The sign-up changes nothing of the pending login; the code confirms it, and it is in no
        // business, so nobody reads this person's data and they see nobody's products.
        BackendClient self(srv.url, srv.key, std::make_unique<MemorySessionStorage>());
        const SignUpResult again = await(self.signUp(email, QStringLiteral("Own-pass-2025"),
                                                     QJsonObject{{"account_type", "owner"}, {"full_name", "Real Person"},
                                                                 {"business_name", "Own Shop"}}));
        // A user without a session is the answer for an address that still waits for its
        // confirmation.
        QVERIFY(again.user && !again.session);
        confirmWithCode(srv, email);
        QCOMPARE(m_db->value(memberships, {userId}), QString());
        Program confirmed(srv);
        QVERIFY(!await(confirmed.store.session().signIn(email, QStringLiteral("Own-pass-2025"))));
        // Checked again after the attempt, because a sign-in is the moment at which a held
        // membership is taken up.
        QCOMPARE(m_db->value(memberships, {userId}), QString());
        return;
    }

    // The other employer's password is not the pending login's: the owner is told, the
    // membership is held all the same.
    const Shop second = createShop(srv, QStringLiteral("later"));
    Program other(srv);
    QVERIFY(await(other.store.session().signIn(second.ownerEmail, password)));
    // The call fails and still leaves something behind: the hold shows only at the end, when the
    // person's sign-in lands in the second business.
    const QString told = failureOf(other.store.staff().addEmployee(second.branchId, email, QStringLiteral("Claimed"),
                                                                   QString(), UserRole::accountant,
                                                                   QStringLiteral("Second-pass-2025")));
    QVERIFY2(told.contains(QLatin1String("cannot be used")), qPrintable(told));
    // The person sets their own password with a recovery code and signs in: the newest hold, the
    // second employer's, is taken up.
    BackendClient recovery(srv.url, srv.key, std::make_unique<MemorySessionStorage>());
    // One client goes through all three steps: the request mails a code, redeeming it gives this
    // client a session, and updatePassword acts on that session. The mail is read only after the
    // request has ended, so the newest one is the recovery mail.
    await(recovery.resetPasswordForEmail(email));
    const QString body = m_db->value(
        QStringLiteral("select body from ledgora_local.outbox where to_address = lower($1) order by id desc limit 1"),
        {email});
    const QString code = QRegularExpression(QStringLiteral("\\b([0-9]{6})\\b")).match(body).captured(1);
    QVERIFY(await(recovery.verifyOtp(email, code, OtpType::Recovery)).has_value());
    await(recovery.updatePassword(QStringLiteral("Mine-pass-2025")));
    // No confirmation step, although the code mailed at the sign-up was not used: redeeming the
    // recovery code has to be enough.
    std::unique_ptr<Program> employee = signInEmployee(srv, email, QStringLiteral("Mine-pass-2025"), false);
    QVERIFY(employee);
    QCOMPARE(employee->store.business().business_id, std::optional<QString>(second.businessId));
    QCOMPARE(employee->store.session().current_user->role, UserRole::accountant);
    // Exactly one id, so the older hold of the first business was not taken up along with it.
    QCOMPARE(m_db->value(memberships, {userId}), second.businessId);
}

// The class with Q_OBJECT is defined in a .cpp, so the generated moc code is included here at the
// end, where it can see the full class.
QTEST_MAIN(tst_StaffAccounts)
#include "tst_staff_accounts.moc"
