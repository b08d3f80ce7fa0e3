// Accounts against the local stack, through the real screens, store and client: an owner's sign-up
// with the e-mailed code (read from the stack's outbox), the code's refusals and its resend,
// password recovery, the owner's password change, the login count of the business signed into,
// and the deletion of a business with all of its data.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (the
// superuser URL), as `scripts/local-backend env` prints them, and the stack's own variables
// (LEDGORA_LOCAL_DIR, LEDGORA_PG_PORT, ...) for `scripts/local-backend mail`.

#include "LogCapture.h"
#include "StoreSession.h"
#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/constants/BusinessOptions.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "features/account/BusinessSetupScreen.h"
#include "features/account/ForgotPasswordScreen.h"
#include "features/account/LoginScreen.h"
#include "features/account/RegisterScreen.h"
#include "features/account/VerifyEmailScreen.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "features/settings/SettingsFlows.h"
#include "main/AppRoot.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

using namespace ledgora;

namespace {

// Every account signUpOwner() makes has this password, so a test can sign in to a shop from
// confirmedShop() with it. Tests that change a password use another text, which lets them check
// the old and the new one apart.
const QString password = QStringLiteral("Owner-pass-2025");
// The one sentence expected for a wrong, an expired and a replaced code alike. It is compared
// whole, both with the message bar and with friendlyLastAuthError().
const QString invalidCode = QStringLiteral("The verification code is invalid or expired.");

// QCoro::waitFor never comes back from a task that throws: every task that may throw is waited
// for through one of these, which turn the error into a value.
QString failureOf(QCoro::Task<void> task)
{
    // The lambda captures nothing and takes the task as a parameter: a coroutine keeps its
    // parameters in its own frame, so the task lives as long as the wrapper that awaits it.
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<QString> {
        try {
            co_await std::move(inner);
        } catch (const std::exception &error) {
            co_return errorText(error);
        }
        // The empty string stands for success, so callers compare the result with QString() when
        // the call has to succeed.
        co_return QString();
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// The task's result, or nothing when it threw.
template<typename T>
std::optional<T> resultOf(QCoro::Task<T> task)
{
    // The same wrapping as in failureOf(), with the error dropped. For a Task<bool> the caller can
    // tell three outcomes apart: true, false, and nothing because the task threw.
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (const std::exception &) {
        }
        // Reached only after the catch, since the try block returns on success.
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// The random part keeps accounts of earlier runs, which may still be in the database, from
// clashing with new ones. "signup" becomes "signup-", eight characters of a fresh id, then
// "@example.test".
QString newAddress(const QString &prefix)
{
    return prefix + QLatin1Char('-') + newUuid().left(8) + QStringLiteral("@example.test");
}

// Answers the next modal dialog that opens (or the one open now) from inside its own wait.
void whenDialogOpens(std::function<void(QDialog *)> answer)
{
    // Call this before the action that opens the dialog. A modal dialog runs an event loop of its
    // own, which blocks the test's code but still delivers this timer, so the answer runs from
    // inside that loop. It runs after this function has returned, so whatever the callback
    // captures by reference must still exist then.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, because the answer may itself process events and
            // another tick would answer twice. The timer is inside its own signal here, so it is
            // released with deleteLater() and not deleted directly.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// The window of the program: a navigator whose root follows the session, on sign-in.
struct Window
{
    // The tests declare their session before the Window. Locals are destroyed in reverse order, so
    // the screens are gone before the store they were given.
    explicit Window(AppStore &store)
    {
        navigator = new AppNavigator;
        navigator->resize(1280, 800);
        root = new AppRoot(store, *navigator, navigator);
        root->showFirstScreen();
        navigator->show();
    }
    ~Window()
    {
        // The delete takes the navigator down at once. The call after it carries out deletions
        // that were only posted with deleteLater(), so they happen while the session still exists
        // and not during a later test.
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template<typename T>
    T *top() const
    {
        // Gives null when the top screen is of another class, which is how the tests ask which
        // screen is showing.
        return qobject_cast<T *>(navigator->top());
    }
    template<typename T = QLineEdit>
    T *inTop(const char *name) const
    {
        // Only the top screen is searched. Names repeat between screens ("emailEdit" is on both
        // the sign-in and the register screen), so a search from the navigator could find the
        // field of a covered one. Null when there is no screen, or no child with that name and
        // type.
        return navigator->top() ? navigator->top()->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    void type(const char *field, const QString &text) const
    {
        // QVERIFY2 returns from this helper only: a missing field is recorded as a failure under
        // its name, and the calling test goes on to its next line.
        QLineEdit *edit = inTop(field);
        QVERIFY2(edit, field);
        edit->setFocus();
        // Selecting everything makes the typed text replace what the field holds. The sign-up test
        // relies on it when it types the right code over the wrong one.
        edit->selectAll();
        // Real key events pass through the field's own input handling, as they do for a user,
        // which setText() would bypass.
        QTest::keyClicks(edit, text);
    }
    QString message() const { return MessageBar::of(navigator)->currentText(); }

    // Owned by this struct and deleted in its destructor, so pointers to screens taken from it are
    // good only while the Window lives.
    AppNavigator *navigator;
    AppRoot *root;
};

} // namespace

// Qt Test runs initTestCase() first and then the test slots in the order they are declared. The
// tests share the stack's address, its key and one database connection. Each makes its own
// accounts under fresh addresses and opens its own session, so none needs the rows of another. The
// usual path is to act through the screens or the store, then read the result from the database.
class tst_Accounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void ownerSignsUpThroughTheScreens();
    void expiredCodeIsRefused();
    void resendWaitsForItsCooldown();
    void recoveryThroughTheScreen();
    void leavingRecoveryEndsItsSignIn();
    void ownerPasswordChangeNeedsTheCurrentPassword();
    void loginCountsInTheBusinessSignedInto();
    void deleteBusinessRemovesAllOfItsData();

private:
    // Each call gives a store and client of their own. A helper can therefore sign an owner up in
    // one session while the test starts signed out in another.
    std::unique_ptr<StoreSession> newSession() { return std::make_unique<StoreSession>(m_url, m_key); }
    // The newest message the stack's outbox holds for the address, and the code in it.
    QString newestMail(const QString &address);
    QString codeFor(const QString &address);
    // An owner signed up by the app's own call, not yet confirmed.
    QString signUpOwner(AppStore &store, const QString &email, const QString &businessName);
    // An owner whose address is confirmed (so the business exists); gives the business id.
    QString confirmedShop(const QString &email, const QString &businessName);
    bool signsIn(const QString &email, const QString &pw);
    // A row in each table a business holds (one deleted again, for a tombstone).
    void fillBusiness(const QString &businessId);
    static QStringList filledTables();
    int countRows(const QString &table, const QString &businessId);
    QStringList businessTables();

    QUrl m_url;
    QString m_key;
    // One superuser connection for the whole run. It sees rows whatever the row-level policies
    // say, and lets a test move a timestamp instead of waiting for time to pass.
    std::unique_ptr<TestDatabase> m_db;
};

void tst_Accounts::initTestCase()
{
    // Sends the standard paths to Qt's test locations, so a run does not touch the settings and
    // data of an installed program. It has to come before anything asks for such a path.
    QStandardPaths::setTestModeEnabled(true);
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    // A failure in initTestCase() makes Qt Test skip the test slots, so an unset variable is
    // reported once, with its remedy, and not as a row of network errors.
    if (url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be "
              "set: start the local stack (scripts/local-backend start) and export what "
              "`scripts/local-backend env` prints.");
    m_url = QUrl(url);
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    // Checked here for the same reason: nearly everything after this reads or writes through the
    // connection.
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
}

QString tst_Accounts::newestMail(const QString &address)
{
    QProcess mail;
    // The child process inherits this one's environment, which is how the stack's own variables
    // reach the script. The arguments go as a list, so the address needs no shell quoting.
    mail.start(QStringLiteral(LEDGORA_SOURCE_DIR "/scripts/local-backend"),
               {QStringLiteral("mail"), QStringLiteral("--to"), address});
    // False also when the script could not be started. Each failure ends in an empty string, in
    // which codeFor() finds no code.
    if (!mail.waitForFinished(30000) || mail.exitCode() != 0)
        return QString();
    return QString::fromUtf8(mail.readAllStandardOutput());
}

QString tst_Accounts::codeFor(const QString &address)
{
    // Six digits right after "code is ", kept as text so that leading zeros stay: "code is 004217"
    // gives "004217". Without a match captured(1) is empty, which is why the tests check for a
    // size of 6. The sign-up and the recovery mail are both read with this pattern.
    static const QRegularExpression code(QStringLiteral("code is (\\d{6})"));
    return code.match(newestMail(address)).captured(1);
}

QString tst_Accounts::signUpOwner(AppStore &store, const QString &email, const QString &businessName)
{
    const std::optional<CurrencyOption> cedi = findCurrency(QStringLiteral("GHS"));
    // False is the only answer that leads on: the account exists and waits for its confirmation.
    // True would mean a session was given at once, and nothing means the call threw.
    // value_or(true) joins these two, and both return an empty id.
    const std::optional<bool> signedIn = resultOf(store.session().createOwnerWorkspace(
        QStringLiteral("Osu"), QStringLiteral("4 Oxford Street, Accra"), businessName,
        QStringLiteral("Pharmacy"), *cedi, email, QStringLiteral("Ama Mensah"), password));
    // The stack asks for e-mail confirmation: no session yet.
    if (signedIn.value_or(true))
        return QString();
    // The app's call answers with a bool only, so the user's id is looked up in the auth table by
    // the address.
    return m_db->value(QStringLiteral("select id::text from auth.users where email = $1"), {email});
}

QString tst_Accounts::confirmedShop(const QString &email, const QString &businessName)
{
    // A session for the sign-up alone, dropped on return, so the caller's own session starts
    // without any trace of it.
    auto session = newSession();
    const QString userId = signUpOwner(session->store, email, businessName);
    if (userId.isEmpty())
        return QString();
    // Takes the place of typing the e-mailed code. No app call follows before the business is
    // read, so it is the database that creates it upon this update. Nobody signs in here either,
    // so the login count of the new membership is still 0.
    m_db->exec(QStringLiteral("update auth.users set email_confirmed_at = now() where id = $1"), {userId});
    return m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                       {userId});
}

bool tst_Accounts::signsIn(const QString &email, const QString &pw)
{
    // A separate client that keeps its session in memory, so the check leaves the session under
    // test alone. Any error gives false, a lost connection included, so the tests pair each
    // refused password with one that must be accepted.
    BackendClient client(m_url, m_key, std::make_unique<MemorySessionStorage>());
    return resultOf(client.signInWithPassword(email, pw)).has_value() && client.hasSession();
}

QStringList tst_Accounts::filledTables()
{
    // Must be kept in step with fillBusiness(). Branches and members come from the sign-up itself,
    // the tombstone from the deleted expense, and the other tables from the one large statement.
    // The deletion test requires rows in these tables beforehand, since finding none afterwards
    // would otherwise prove nothing.
    QStringList tables;
    for (const char *table : {"branches", "business_members", "suppliers", "customers", "products",
                              "purchases", "expenses", "sales", "sale_items", "credit_payments",
                              "employee_login_events", "audit_logs", "ai_chat_messages",
                              "sync_tombstones"})
        tables << QStringLiteral("public.") + QLatin1String(table);
    return tables;
}

// The statement is a chain: b and o pick one branch and the owner, and each insert hands its new
// ids to those that need them, supplier to product to purchase, customer to sale to sale item and
// payment. PostgreSQL runs every insert in a WITH clause to its end, even if nothing reads its
// result, so the closing "select 1" is enough.
void tst_Accounts::fillBusiness(const QString &businessId)
{
    // One statement: the foreign keys are checked when all of its rows are in.
    m_db->exec(QStringLiteral(
                   "with b as (select id as branch_id, business_id from public.branches where business_id = $1 limit 1), "
                   "o as (select owner_user_id as uid from public.businesses where id = $1), "
                   "s as (insert into public.suppliers (business_id, branch_id, name) "
                   "      select business_id, branch_id, 'Supplier' from b returning id, business_id, branch_id), "
                   "c as (insert into public.customers (business_id, branch_id, name) "
                   "      select business_id, branch_id, 'Customer' from b returning id), "
                   "p as (insert into public.products (business_id, branch_id, supplier_id, name, quantity) "
                   "      select business_id, branch_id, id, 'Rice', 5 from s returning id, business_id, branch_id), "
                   "pu as (insert into public.purchases (business_id, branch_id, product_id, product_name, quantity) "
                   "       select business_id, branch_id, id, 'Rice', 5 from p returning 1), "
                   "e as (insert into public.expenses (business_id, branch_id, title, amount) "
                   "      select business_id, branch_id, 'Fuel', 10 from b returning 1), "
                   "sa as (insert into public.sales (business_id, branch_id, payment_method, customer_id) "
                   "       select b.business_id, b.branch_id, 'Credit', c.id from b, c returning id, business_id, branch_id), "
                   "si as (insert into public.sale_items (business_id, branch_id, sale_id, product_id, product_name, "
                   "       quantity, unit_price) select sa.business_id, sa.branch_id, sa.id, p.id, 'Rice', 1, 100 "
                   "       from sa, p returning 1), "
                   "cp as (insert into public.credit_payments (business_id, branch_id, sale_id, amount) "
                   "       select business_id, branch_id, id, 10 from sa returning 1), "
                   "le as (insert into public.employee_login_events (business_id, user_id, branch_id) "
                   "       select b.business_id, o.uid, b.branch_id from b, o returning 1), "
                   "au as (insert into public.audit_logs (business_id, branch_id, actor_user_id, action) "
                   "       select b.business_id, b.branch_id, o.uid, 'Product added' from b, o returning 1), "
                   "ai as (insert into public.ai_chat_messages (business_id, user_id, role, content) "
                   "       select $1, o.uid, 'user', 'hello' from o returning 1) "
                   "select 1"),
               {businessId});
    // The row for the tombstone needs statements of its own: all parts of one statement see the
    // same snapshot, so a delete inside the large one would not find a row inserted there.
    m_db->exec(QStringLiteral("insert into public.expenses (business_id, branch_id, title) "
                              "select business_id, id, 'Gone' from public.branches where business_id = $1 limit 1"),
               {businessId});
    // Matching the title spares the 'Fuel' expense, so the expenses table still holds a row to be
    // deleted with the business.
    m_db->exec(QStringLiteral("delete from public.expenses where business_id = $1 and title = 'Gone'"),
               {businessId});
}

QStringList tst_Accounts::businessTables()
{
    // Read from the catalogue and not from a list, so a table added later with a business_id
    // column is covered by the deletion test without a change here. Views are left out, as their
    // rows belong to the tables beneath them.
    QStringList tables;
    // Every table of the app's schemas that holds rows of a business, by its business_id.
    const auto rows = m_db->query(QStringLiteral(
        "select c.table_schema || '.' || c.table_name from information_schema.columns c "
        "join information_schema.tables t using (table_schema, table_name) "
        "where c.table_schema in ('public', 'private') and c.column_name = 'business_id' "
        "and t.table_type = 'BASE TABLE' order by 1"));
    for (const QStringList &row : rows)
        tables << row.first();
    return tables;
}

int tst_Accounts::countRows(const QString &table, const QString &businessId)
{
    // `table` is schema-qualified, but for the businesses themselves.
    if (table == QLatin1String("businesses"))
        return m_db->value(QStringLiteral("select count(*) from public.businesses where id = $1"), {businessId})
            .toInt();
    // A table name cannot be a bound parameter, so it is put into the text, while the id stays
    // bound: arg() replaces %1 and leaves $1 as it is. Pass only names from businessTables() or
    // filledTables() here.
    return m_db->value(QStringLiteral("select count(*) from %1 where business_id = $1").arg(table),
                       {businessId})
        .toInt();
}

void tst_Accounts::ownerSignsUpThroughTheScreens()
{
    auto session = newSession();
    Window window(session->store);
    const QString email = newAddress(QStringLiteral("signup"));

    QTest::mouseClick(window.inTop<QPushButton>("createAccountButton"), Qt::LeftButton);
    QVERIFY(window.top<RegisterScreen>());
    window.type("firstNameEdit", QStringLiteral("Ama"));
    window.type("lastNameEdit", QStringLiteral("Mensah"));
    // Typed with spaces around it on purpose: the verification screen must later show the address
    // without them, and the account is found under the trimmed form.
    window.type("emailEdit", QStringLiteral("  ") + email + QStringLiteral(" "));
    window.type("phoneEdit", QStringLiteral("0244 000 111"));
    window.type("passwordEdit", password);
    window.inTop<GoldButton>("continueButton")->click();

    // Read straight after the click, without waiting: moving on to the business details needs no
    // answer from the backend.
    auto *setup = window.top<BusinessSetupScreen>();
    QVERIFY(setup);
    window.type("businessNameEdit", QStringLiteral("Ama's Pharmacy"));
    setup->setBusinessType(QStringLiteral("Pharmacy"));
    setup->setCurrency(*findCurrency(QStringLiteral("GHS")));
    window.type("businessAddressEdit", QStringLiteral("4 Oxford Street, Accra"));
    window.type("branchNameEdit", QStringLiteral("Osu"));
    window.inTop<GoldButton>("createWorkspaceButton")->click();

    // The address must be confirmed: the verification screen took the setup screen's place.
    QTRY_VERIFY_WITH_TIMEOUT(window.top<VerifyEmailScreen>(), 15000);
    // Three screens deep: sign-in at 0, registration at 1, verification at 2. Had the setup screen
    // stayed underneath, the depth would be 4.
    QCOMPARE(window.navigator->depth(), 3);
    QVERIFY(qobject_cast<RegisterScreen *>(window.navigator->widget(1)));
    QCOMPARE(window.top<VerifyEmailScreen>()->email(), email);
    // The countdown still shows its full value because it is read as soon as the screen has
    // appeared.
    QCOMPARE(window.top<VerifyEmailScreen>()->cooldown(), VerifyEmailScreen::cooldownSeconds);
    const QString userId =
        m_db->value(QStringLiteral("select id::text from auth.users where email = $1"), {email});
    // No business before the address is confirmed; the profile holds the sign-up's name and phone.
    QCOMPARE(m_db->value(QStringLiteral("select count(*) from public.businesses where owner_user_id = $1"),
                         {userId}),
             QStringLiteral("0"));
    QCOMPARE(m_db->value(QStringLiteral("select full_name || '|' || phone from public.profiles where user_id = $1"),
                         {userId}),
             QStringLiteral("Ama Mensah|0244 000 111"));

    const QString code = codeFor(email);
    // Stops here if the mail or its code is missing. The wrong code typed next is "000000", unless
    // that happens to be the real one, in which case it is "111111".
    QCOMPARE(code.size(), 6);
    // A wrong code first: refused with the code's own sentence, the screen stays.
    window.type("codeEdit", code == QLatin1String("000000") ? QStringLiteral("111111")
                                                            : QStringLiteral("000000"));
    window.inTop<GoldButton>("verifyButton")->click();
    // The click returns before the backend has answered. The QTRY macros keep the event loop
    // running while they poll, so the reply can arrive.
    QTRY_COMPARE_WITH_TIMEOUT(window.message(), invalidCode, 10000);
    QVERIFY(window.top<VerifyEmailScreen>());
    // The screen must be ready for another attempt, which the next step makes.
    QVERIFY(!window.top<VerifyEmailScreen>()->isVerifying());

    window.type("codeEdit", code);
    // Submitted with the Return key this time, so that both the button and the key are covered.
    QTest::keyClick(window.inTop("codeEdit"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(window.top<OwnerDashboardScreen>(), 15000);
    // The dashboard is the only screen left, so there is no way back into the sign-up.
    QCOMPARE(window.navigator->depth(), 1);

    // The dashboard of the new business, as the backend made it from the sign-up data.
    const AppStore &store = session->store;
    QCOMPARE(store.business().business_name, QStringLiteral("Ama's Pharmacy"));
    QCOMPARE(store.business().business_type, QStringLiteral("Pharmacy"));
    QCOMPARE(store.business().currency->currency_code, QStringLiteral("GHS"));
    QCOMPARE(store.business().branchName(), QStringLiteral("Osu"));
    QCOMPARE(store.session().current_user->role, UserRole::owner);
    QCOMPARE(store.session().owner_name, QStringLiteral("Ama Mensah"));
    const QString businessId = *store.business().business_id;
    // Joining the columns lets one comparison check them all. In SQL a null in any part makes the
    // whole joined text null, so a missing column fails the comparison too.
    QCOMPARE(m_db->value(QStringLiteral("select name || '|' || business_type || '|' || address || '|' || "
                                        "currency_code || '|' || currency_symbol from public.businesses "
                                        "where id = $1 and owner_user_id = $2"),
                         {businessId, userId}),
             QStringLiteral("Ama's Pharmacy|Pharmacy|4 Oxford Street, Accra|GHS|₵"));
    // string_agg also shows that there is exactly one branch, since a second would follow after a
    // comma. The membership query below wraps branch_id in coalesce, as the owner has none and the
    // null would wipe out the whole text; '-' stands for it.
    QCOMPARE(m_db->value(QStringLiteral("select string_agg(name || '|' || address, ',') from public.branches "
                                        "where business_id = $1"),
                         {businessId}),
             QStringLiteral("Osu|4 Oxford Street, Accra"));
    // The owner's membership, with this first login counted in it.
    QCOMPARE(m_db->value(QStringLiteral("select role || '|' || active || '|' || coalesce(branch_id::text, '-') "
                                        "|| '|' || login_count from public.business_members "
                                        "where business_id = $1 and user_id = $2"),
                         {businessId, userId}),
             QStringLiteral("owner|true|-|1"));
}

void tst_Accounts::expiredCodeIsRefused()
{
    auto session = newSession();
    const QString email = newAddress(QStringLiteral("expired"));
    const QString userId = signUpOwner(session->store, email, QStringLiteral("Late Stores"));
    QVERIFY(!userId.isEmpty());
    // The code is the right one, so once its expiry is moved one second into the past, age is the
    // only reason left to refuse it.
    const QString code = codeFor(email);
    QCOMPARE(code.size(), 6);
    m_db->exec(QStringLiteral("update ledgora_local.one_time_codes set expires_at = now() - interval '1 second' "
                              "where user_id = $1"),
               {userId});

    // Set up after the sign-up, so that it captures only what the verification logs.
    LogCapture log;
    // A refused code comes back as false and not as an exception, so this task can be waited for
    // directly.
    QVERIFY(!QCoro::waitFor(session->store.session().verifySignupCode(email, code)));
    // The text passed in is empty, so the sentence compared cannot have come from the caller.
    QCOMPARE(session->store.session().friendlyLastAuthError(QString()), invalidCode);
    QCOMPARE(log.matching(QStringLiteral("Ledgora verify signup OTP: ")).size(), 1);
    QVERIFY(!session->store.session().current_user);
    QVERIFY(!session->client.hasSession());
    QCOMPARE(m_db->value(QStringLiteral("select count(*) from public.businesses where owner_user_id = $1"),
                         {userId}),
             QStringLiteral("0"));
}

void tst_Accounts::resendWaitsForItsCooldown()
{
    auto session = newSession();
    SessionStore &accounts = session->store.session();
    const QString email = newAddress(QStringLiteral("resend"));
    const QString userId = signUpOwner(session->store, email, QStringLiteral("Resend Stores"));
    QVERIFY(!userId.isEmpty());
    const QString first = codeFor(email);

    // A code was just sent: the auth service sends no other for a minute, and says nothing that
    // would tell the address has an account.
    QCOMPARE(failureOf(accounts.resendSignupVerificationCode(email)), QString());
    QVERIFY(!accounts.last_auth_error);
    // The newest mail still carries the first code, which shows that the silent success above sent
    // nothing new.
    QCOMPARE(codeFor(email), first);

    // A minute later a new code goes out and replaces the first.
    m_db->exec(QStringLiteral("update auth.users set confirmation_sent_at = now() - interval '61 seconds' "
                              "where id = $1"),
               {userId});
    // The sending time now lies 61 seconds back, one past the minute, so the test need not wait.
    // The leading space checks that the address is trimmed here as well.
    QCOMPARE(failureOf(accounts.resendSignupVerificationCode(QStringLiteral(" ") + email)), QString());
    QVERIFY(!accounts.last_auth_error);
    const QString second = codeFor(email);
    QCOMPARE(second.size(), 6);
    // Two random six-digit codes can be equal. The first would then still be valid, so its refusal
    // is checked only if they differ.
    if (second != first) {
        QVERIFY(!QCoro::waitFor(accounts.verifySignupCode(email, first)));
        QCOMPARE(accounts.friendlyLastAuthError(QString()), invalidCode);
    }
    // Connected before the verification, since a spy records only what is emitted after it was
    // made. The refused attempt above is not in its count.
    QSignalSpy signedIn(&accounts, &SessionStore::signedIn);
    QVERIFY(QCoro::waitFor(accounts.verifySignupCode(email, second)));
    QCOMPARE(signedIn.count(), 1);
    QCOMPARE(session->store.business().business_name, QStringLiteral("Resend Stores"));
}

void tst_Accounts::recoveryThroughTheScreen()
{
    const QString email = newAddress(QStringLiteral("recover"));
    QVERIFY(!confirmedShop(email, QStringLiteral("Recovered Stores")).isEmpty());

    auto session = newSession();
    Window window(session->store);
    window.type("emailEdit", email);
    QTest::mouseClick(window.inTop<QPushButton>("forgotPasswordButton"), Qt::LeftButton);
    auto *recovery = window.top<ForgotPasswordScreen>();
    QVERIFY(recovery);
    // The address typed on the sign-in screen is carried over to the recovery screen.
    QCOMPARE(window.inTop("accountEmailEdit")->text(), email);
    window.inTop<GoldButton>("sendCodeButton")->click();
    // The steps run from asking for a code through entering it (1) to choosing the new password
    // (2). Each advances only after the backend has answered, hence the waits.
    QTRY_COMPARE_WITH_TIMEOUT(recovery->step(), 1, 10000);
    QCOMPARE(window.message(), QStringLiteral("Password reset code sent to %1.").arg(email));
    QCOMPARE(recovery->cooldown(), ForgotPasswordScreen::cooldownSeconds);

    // The outbox also holds mail from the sign-up, if any was sent to this address; codeFor()
    // reads the newest message, which is the reset code.
    window.type("codeEdit", codeFor(email));
    window.inTop<GoldButton>("verifyCodeButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(recovery->step(), 2, 10000);
    // The recovery sign-in is the client's only: the store holds nobody.
    QVERIFY(session->client.hasSession());
    QVERIFY(!session->store.session().current_user);

    const QString newPassword = QStringLiteral("New-pass-2025!");
    window.type("newPasswordEdit", newPassword);
    window.type("confirmPasswordEdit", newPassword);
    bool dialogShown = false;
    // Arranged before the click that saves. The flag is captured by reference and stays valid,
    // because the wait for the sign-in screen below is in the same function.
    whenDialogOpens([&](QDialog *dialog) {
        dialogShown = dialog->objectName() == QLatin1String("passwordChangedDialog");
        dialog->findChild<QPushButton *>(QStringLiteral("backToSignInButton"))->click();
    });
    window.inTop<GoldButton>("savePasswordButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.top<LoginScreen>(), 10000);
    QVERIFY(dialogShown);
    QCOMPARE(window.navigator->depth(), 1);
    // Saving ends the recovery session too: the owner has to sign in with the new password.
    QVERIFY(!session->client.hasSession());

    QVERIFY(signsIn(email, newPassword));
    QVERIFY(!signsIn(email, password));
    // Signs in through the session that did the recovery, which shows that its store and client
    // can still be used afterwards.
    QVERIFY(QCoro::waitFor(session->store.session().signIn(email, newPassword)));
    QCOMPARE(session->store.business().business_name, QStringLiteral("Recovered Stores"));
}

void tst_Accounts::leavingRecoveryEndsItsSignIn()
{
    const QString email = newAddress(QStringLiteral("leave"));
    QVERIFY(!confirmedShop(email, QStringLiteral("Left Stores")).isEmpty());

    auto session = newSession();
    Window window(session->store);
    window.type("emailEdit", email);
    QTest::mouseClick(window.inTop<QPushButton>("forgotPasswordButton"), Qt::LeftButton);
    auto *recovery = window.top<ForgotPasswordScreen>();
    window.inTop<GoldButton>("sendCodeButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(recovery->step(), 1, 10000);
    window.type("codeEdit", codeFor(email));
    window.inTop<GoldButton>("verifyCodeButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(recovery->step(), 2, 10000);
    // Makes sure there is a sign-in to end; without this the check after going back could pass for
    // nothing.
    QVERIFY(session->client.hasSession());

    // Back to sign-in without saving: the recovery sign-in ends with the screen.
    QTest::mouseClick(window.inTop<QToolButton>("backButton"), Qt::LeftButton);
    // The screen changes at once, while the client's session ends a little later, so only the
    // latter is waited for.
    QVERIFY(window.top<LoginScreen>());
    QTRY_VERIFY_WITH_TIMEOUT(!session->client.hasSession(), 5000);
    // Reaching the last step changed nothing: the old password still works.
    QVERIFY(signsIn(email, password));
}

void tst_Accounts::ownerPasswordChangeNeedsTheCurrentPassword()
{
    const QString email = newAddress(QStringLiteral("change"));
    QVERIFY(!confirmedShop(email, QStringLiteral("Changed Stores")).isEmpty());
    auto session = newSession();
    SessionStore &accounts = session->store.session();
    QVERIFY(QCoro::waitFor(accounts.signIn(email, password)));
    // Kept for comparison: if the password change had signed the owner in anew, the client would
    // hold another token.
    const QString token = session->client.currentSession()->accessToken;
    const QString changed = QStringLiteral("Changed-pass-2025");

    // A wrong current password: refused, with a sentence the dialog replaces by its own, and
    // nothing changed.
    const QString refused = failureOf(accounts.changeOwnerPassword(QStringLiteral("not-my-password"), changed));
    QVERIFY(!refused.isEmpty());
    // The fallback comes back, so this error has no sentence of its own in the translation, and
    // the dialog is free to show its own.
    QCOMPARE(userFriendlyError(refused, QStringLiteral("fallback")), QStringLiteral("fallback"));
    // Both directions are checked: the old password still works and the one asked for was not set.
    QVERIFY(signsIn(email, password));
    QVERIFY(!signsIn(email, changed));

    // The right one: changed, and the owner stays signed in on the same session.
    QCOMPARE(failureOf(accounts.changeOwnerPassword(password, changed)), QString());
    QCOMPARE(session->client.currentSession()->accessToken, token);
    QVERIFY(accounts.current_user);
    QVERIFY(signsIn(email, changed));
    QVERIFY(!signsIn(email, password));
}

void tst_Accounts::loginCountsInTheBusinessSignedInto()
{
    // An owner who also works in another business: a sign-in counts in the business signed into.
    const QString email = newAddress(QStringLiteral("twice"));
    const QString own = confirmedShop(email, QStringLiteral("Own Stores"));
    const QString other = confirmedShop(newAddress(QStringLiteral("other")), QStringLiteral("Other Stores"));
    QVERIFY(!own.isEmpty() && !other.isEmpty());
    const QString userId =
        m_db->value(QStringLiteral("select id::text from auth.users where email = $1"), {email});
    const QString otherBranch =
        m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"), {other});
    // The second membership is written straight into the table, since the owner's own sign-up
    // makes only the first. Its login count starts at the column's default.
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role) "
                              "values ($1, $2, $3, 'cashier')"),
               {other, userId, otherBranch});

    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(email, password)));
    // With two memberships to choose from, the sign-in opens the owner's own business; the counts
    // below rest on that.
    QCOMPARE(*session->store.business().business_id, own);
    const QString counts = QStringLiteral("select login_count from public.business_members "
                                          "where business_id = $1 and user_id = $2");
    QCOMPARE(m_db->value(counts, {own, userId}), QStringLiteral("1"));
    QCOMPARE(m_db->value(counts, {other, userId}), QStringLiteral("0"));
    // Counted over all businesses of the user, so an extra event recorded in the other one would
    // show here as 2.
    QCOMPARE(m_db->value(QStringLiteral("select count(*) from public.employee_login_events where user_id = $1"),
                         {userId}),
             QStringLiteral("1"));
}

void tst_Accounts::deleteBusinessRemovesAllOfItsData()
{
    const QString email = newAddress(QStringLiteral("delete"));
    const QString doomed = confirmedShop(email, QStringLiteral("Doomed Stores"));
    const QString kept = confirmedShop(newAddress(QStringLiteral("kept")), QStringLiteral("Kept Stores"));
    QVERIFY(!doomed.isEmpty() && !kept.isEmpty());
    // Rows in every table of each business.
    for (const QString &business : {doomed, kept})
        fillBusiness(business);
    const QStringList tables = businessTables();
    // Row counts of the untouched business, table by table, taken before the deletion to show
    // afterwards that it lost and gained nothing.
    QMap<QString, int> keptBefore;
    for (const QString &table : tables) {
        // A table found in the catalogue but not in this list may be empty for the business; it is
        // still checked after the deletion.
        if (filledTables().contains(table))
            QVERIFY2(countRows(table, doomed) > 0, qPrintable(table));
        keptBefore.insert(table, countRows(table, kept));
    }

    auto session = newSession();
    Window window(session->store);
    // Signed in through the store and not the form: the window follows the session, so the
    // dashboard is on top once the call returns.
    QVERIFY(QCoro::waitFor(session->store.session().signIn(email, password)));
    auto *dashboard = window.top<OwnerDashboardScreen>();
    QVERIFY(dashboard);
    QString asked;
    whenDialogOpens([&](QDialog *dialog) {
        // Only stored here and compared after the wait. A failing QCOMPARE inside the callback
        // would return from the callback alone, before the button is clicked, and leave the dialog
        // open.
        asked = dialog->windowTitle();
        dialog->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
    });
    deleteBusinessConfirm(*dashboard);
    // The sign-in screen appears once the deletion is done and the session has ended, so the
    // checks on the store, the client and the database come after it.
    QTRY_VERIFY_WITH_TIMEOUT(window.top<LoginScreen>(), 15000);
    QCOMPARE(asked, QStringLiteral("Delete business?"));
    QCOMPARE(window.navigator->depth(), 1);
    QVERIFY(!session->store.session().current_user);
    QVERIFY(!session->store.business().business_id);
    QVERIFY(!session->client.hasSession());

    // The business itself is found by its id and not by a business_id, so it is checked apart from
    // the tables in the loop.
    QCOMPARE(countRows(QStringLiteral("businesses"), doomed), 0);
    for (const QString &table : tables) {
        // This takes in the tombstones and the audit log, so the deletion may not leave records of
        // its own under this business either.
        QCOMPARE(countRows(table, doomed), 0);
        QCOMPARE(countRows(table, kept), keptBefore.value(table));
    }
}

// Creates the QApplication that the widgets need before the tests run. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_Accounts)
#include "tst_accounts.moc"
