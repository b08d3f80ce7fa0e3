// Staff in the store: which e-mails count as used in the business, the owner-only refusals, and
// the employee operations against a scripted backend: what the temporary sign-up client sends and
// that the owner's own session never moves, how each sign-up answer ends, and what the procedures
// get.

#include "LogCapture.h"
#include "StoreTestBed.h"

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace ledgora;
using namespace storetest;

namespace {

// Keeps what the client stores, and counts the writes, so that a test sees the stored session.
class RecordingStorage : public SessionStorage
{
public:
    // Both pointers are borrowed, so their targets must outlive the client that owns this storage.
    explicit RecordingStorage(std::optional<QByteArray> *value, int *writes)
        : m_value(value)
        , m_writes(writes)
    {
    }
    std::optional<QByteArray> load() override { return *m_value; }
    void save(const QByteArray &session) override
    {
        *m_value = session;
        // Saving the same bytes again counts too, so a needless rewrite can't hide behind an equal
        // value.
        ++*m_writes;
    }
    void clear() override
    {
        // Clearing is a write as well: a session removed and then put back would still change the
        // count.
        m_value->reset();
        ++*m_writes;
    }

private:
    // An empty optional stands for no stored session, which is what load() then hands to the
    // client.
    std::optional<QByteArray> *m_value;
    int *m_writes;
};

// The shop of StoreTestBed, signed in as its owner, on a client whose stored session the test sees.
struct StaffBed
{
    // Signs in through the real client and loads the workspace before a test starts. The fake
    // needs its user before the sign-in and its tables before the load.
    StaffBed()
        : client(fake.url(), QStringLiteral("test-publishable-key"),
                 std::make_unique<RecordingStorage>(&stored, &storageWrites))
        , store(client)
    {
        fake.setUser(me, myEmail);
        fake.setTables(shop());
        QCoro::waitFor(client.signInWithPassword(myEmail, QStringLiteral("pw")));
        QCOMPARE(failureOf(store.workspace().loadWorkspace()), QString());
        // Drops the requests of the set-up, so whatever a test finds later was sent by the
        // operation under test.
        fake.clearRequests();
    }
    ~StaffBed()
    {
        // The sign-up clients go from the event loop; their connections close before the fake's
        // server stops, which would otherwise wait for them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order of these members matters. The client's constructor uses the addresses of the first
    // two and the fake's URL, and the store needs the client. Destruction runs backwards, so the
    // store goes before the client, and the client before the fake and the stored session.
    std::optional<QByteArray> stored;
    int storageWrites = 0;
    StoreFake fake;
    BackendClient client;
    AppStore store;
};

// The role is left at its default; the tests that use these records look at the id, address and
// branch.
EmployeeRecord employee(const QString &id, const QString &email, const QString &branch)
{
    EmployeeRecord e;
    e.user_id = id;
    e.full_name = QStringLiteral("Employee ") + id;
    e.email = email;
    e.branch_id = branch;
    return e;
}

// With withIdentity false the identities array is present but empty, which the sign-up answer uses
// for an address that already has a login. That differs from a missing array, which one case below
// treats as a new login.
QJsonObject newUser(const QString &id, bool withIdentity = true)
{
    QJsonObject user{{"id", id}, {"email", "new@shop.test"}, {"aud", "authenticated"}};
    if (withIdentity)
        user.insert("identities", QJsonArray{QJsonObject{{"id", id}, {"provider", "email"}}});
    else
        user.insert("identities", QJsonArray());
    return user;
}

// The tokens differ from the owner's "access-token-for-tests", so a test can tell from the
// authorization header who sent a request. The expiry lies an hour ahead, so the session is
// current when the client receives it.
QJsonObject sessionFor(const QJsonObject &user)
{
    return QJsonObject{{"access_token", "employee-access-token"},
                       {"refresh_token", "employee-refresh-token"},
                       {"token_type", "bearer"},
                       {"expires_in", 3600},
                       {"expires_at", double(QDateTime::currentSecsSinceEpoch() + 3600)},
                       {"user", user}};
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Runs a task to its end and turns the outcome into text: empty on success, otherwise "failed: "
// and the error. The task's bool goes to *result only on success; after a failure the caller's
// value stays as it was.
QString outcomeOf(QCoro::Task<bool> task, bool *result = nullptr)
{
    // The task and the pointer are parameters rather than captures, because a coroutine keeps its
    // parameters in its own frame, while captures live only as long as the lambda object.
    auto wrapper = [](QCoro::Task<bool> inner, bool *out) -> QCoro::Task<QString> {
        try {
            // An exception thrown inside the task comes out of this co_await, so it has to stand
            // within the try.
            const bool value = co_await std::move(inner);
            if (out)
                *out = value;
        } catch (const std::exception &error) {
            co_return QStringLiteral("failed: ") + errorText(error);
        }
        co_return QString();
    };
    // waitFor spins an event loop until the wrapper ends, which lets the client's network replies
    // arrive in the meantime.
    return QCoro::waitFor(wrapper(std::move(task), result));
}

} // namespace

// Qt Test runs the slots in the order declared and calls a test once for each row of its _data
// slot. Each run builds its own store, so nothing carries over from one row to the next.
class tst_StaffStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isEmployeeEmailUsed_data();
    void isEmployeeEmailUsed();
    void onlyTheOwner_data();
    void onlyTheOwner();
    void addEmployeeLeavesTheOwnersSessionAlone();
    void addEmployeeAnswers_data();
    void addEmployeeAnswers();
    void updateAndRemoveCallTheProcedures();
    void changeLoginEmail_data();
    void changeLoginEmail();
};

void tst_StaffStore::isEmployeeEmailUsed_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<bool>("used");

    QTest::newRow("another employee, other letter case") << "CHIDI@Shop.test" << "" << true;
    QTest::newRow("an employee of another branch") << "bola@shop.test" << "" << true;
    QTest::newRow("blanks around") << "  bola@shop.test  " << "" << true;
    QTest::newRow("the owner's own address") << "Ada@SHOP.test" << "" << true;
    // Excluding u-chidi removes one employee from the search, not the owner's address, which is
    // compared separately.
    QTest::newRow("the owner's address, owner never excluded") << "ada@shop.test" << "u-chidi" << true;
    // This lets an employee keep the present address while being edited: the only match is the
    // excluded record itself.
    QTest::newRow("the excluded employee's own address") << "chidi@shop.test" << "u-chidi" << false;
    QTest::newRow("excluded, but another employee has it") << "bola@shop.test" << "u-chidi" << true;
    QTest::newRow("nobody's") << "new@shop.test" << "" << false;
}

void tst_StaffStore::isEmployeeEmailUsed()
{
    QFETCH(QString, email);
    QFETCH(QString, exclude);
    QFETCH(bool, used);

    // The lookup is a plain call with no task to wait for and works on the lists in memory. The
    // client is never signed in, and the store is filled by hand.
    BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("k"),
                         std::make_unique<MemorySessionStorage>());
    AppStore store(client);
    store.session().owner_email = QStringLiteral("ada@shop.test");
    // Bola belongs to b2 while b1 is active, so a search limited to the active branch would miss
    // that address.
    store.business().active_branch_id = QStringLiteral("b1");
    store.staff().employees = {employee(QStringLiteral("u-chidi"), QStringLiteral("chidi@shop.test"), QStringLiteral("b1")),
                               employee(QStringLiteral("u-bola"), QStringLiteral("Bola@Shop.test"), QStringLiteral("b2"))};
    QCOMPARE(store.staff().isEmployeeEmailUsed(email, exclude), used);
}

// Each operation has its own wording. The test compares the whole message, so a change of text in
// the store must be made here too.
void tst_StaffStore::onlyTheOwner_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("add") << "add" << "Only the owner can create employee accounts.";
    QTest::newRow("edit") << "edit" << "Only the owner can edit employee accounts.";
    QTest::newRow("remove") << "remove" << "Only the owner can remove employee access.";
    QTest::newRow("reset") << "reset" << "Only the owner can reset employee access.";
    QTest::newRow("change email") << "email" << "Only the owner can change an employee login email.";
}

void tst_StaffStore::onlyTheOwner()
{
    QFETCH(QString, operation);
    QFETCH(QString, message);

    // The bed signs the client in as the owner and that login stays. Only the store's current_user
    // changes, so the refusal has to come from the role the store holds, not from the backend.
    StaffBed bed;
    // A manager of the business: sees the section, runs none of its operations.
    bed.store.session().current_user = SessionUser{cashier, QStringLiteral("Chidi"), UserRole::manager,
                                                   QStringLiteral("b1")};
    const EmployeeRecord someone = employee(QStringLiteral("u-x"), QStringLiteral("x@shop.test"), QStringLiteral("b1"));
    StaffStore &staff = bed.store.staff();
    QString failure;
    // Two helpers are needed because adding and changing the address return a bool through their
    // task. Both put "failed: " before the error, so one comparison serves all five operations.
    if (operation == QLatin1String("add"))
        failure = outcomeOf(staff.addEmployee(QStringLiteral("b1"), QStringLiteral("n@shop.test"), QStringLiteral("N"),
                                              QString(), UserRole::cashier, QStringLiteral("pw-123456")));
    else if (operation == QLatin1String("edit"))
        failure = failureOf(staff.updateEmployee(QStringLiteral("b1"), someone, QStringLiteral("N"), QString(),
                                                 UserRole::cashier));
    else if (operation == QLatin1String("remove"))
        failure = failureOf(staff.deactivateEmployee(someone));
    else if (operation == QLatin1String("reset"))
        failure = failureOf(staff.sendEmployeePasswordReset(someone.email));
    else
        failure = outcomeOf(staff.changeEmployeeLoginEmail(someone, QStringLiteral("n@shop.test"),
                                                           QStringLiteral("pw-123456")));
    QCOMPARE(failure, QStringLiteral("failed: ") + message);
    // The bed emptied the list after its set-up, so zero means that the refusal came before
    // anything was sent.
    QCOMPARE(bed.fake.requests().size(), size_t(0));
}

void tst_StaffStore::addEmployeeLeavesTheOwnersSessionAlone()
{
    StaffBed bed;
    const QString newId = QStringLiteral("00000000-0000-4000-8000-0000000000e1");
    // Despite its name, refuse() scripts any answer, here a 200 with a full session. This is the
    // risky case: a sign-up on the owner's client would replace the owner's session with the
    // employee's.
    bed.fake.refuse(QStringLiteral("/auth/v1/signup"), 200, compact(sessionFor(newUser(newId))));
    // Taken after the bed's sign-in, which may itself have written to the storage. The later
    // checks therefore compare with these values and not with zero.
    const QByteArray sessionBefore = bed.client.currentSession()->toJson();
    const std::optional<QByteArray> storedBefore = bed.stored;
    const int writesBefore = bed.storageWrites;
    // The spies start here, after the set-up, so they count only the signals that adding the
    // employee causes.
    QSignalSpy sessionSpy(&bed.client, &BackendClient::sessionChanged);
    QSignalSpy changedSpy(&bed.store, &AppStore::changed);

    // Starts as true, so the false checked below must really have come from the task.
    bool needsConfirmation = true;
    // The blanks around each text show which values are trimmed. The branch is b2, so the
    // membership must follow the argument.
    QCOMPARE(outcomeOf(bed.store.staff().addEmployee(QStringLiteral("b2"), QStringLiteral("  New@Shop.test "),
                                                     QStringLiteral(" Ngozi "), QStringLiteral(" 0805 "),
                                                     UserRole::stockManager, QStringLiteral(" pass word ")),
                       &needsConfirmation),
             QString());
    QCOMPARE(needsConfirmation, false);

    // The owner's session, its stored copy and the client's notifications are untouched.
    QCOMPARE(bed.client.currentSession()->toJson(), sessionBefore);
    QCOMPARE(bed.stored, storedBefore);
    QCOMPARE(bed.storageWrites, writesBefore);
    QCOMPARE(sessionSpy.count(), 0);
    // The new employee must be announced, but how many signals that takes is left open.
    QVERIFY(changedSpy.count() >= 1);

    // Kept in a local for the whole test, since find() returns pointers into it.
    const std::vector<RecordedRequest> requests = bed.fake.requests();
    // Returns the first request to the path, or null when none was made, so each result is
    // verified before it is used.
    auto find = [&](const QString &path) -> const RecordedRequest * {
        for (const RecordedRequest &r : requests) {
            if (r.path == path)
                return &r;
        }
        return nullptr;
    };
    // First the backend is asked for a login of this business left without its membership.
    QCOMPARE(requests.front().path, QStringLiteral("/rest/v1/rpc/pending_employee_login"));
    QCOMPARE(requests.front().json().toObject(),
             (QJsonObject{{"p_business_id", "biz"}, {"p_email", "New@Shop.test"}}));

    // The sign-up goes out without the owner's token, with the address trimmed, the password as
    // typed and the employee's sign-up data naming the business.
    const RecordedRequest *signUp = find(QStringLiteral("/auth/v1/signup"));
    QVERIFY(signUp);
    // An authorization header may be present; what matters is that the owner's token isn't in it.
    QVERIFY(!signUp->header(QStringLiteral("authorization")).contains(QLatin1String("access-token-for-tests")));
    const QJsonObject sent = signUp->json().toObject();
    QCOMPARE(sent.value("email").toString(), QStringLiteral("New@Shop.test"));
    // Unlike the other fields the password keeps its blanks. Trimmed, it would no longer be the
    // one the owner passes on to the employee.
    QCOMPARE(sent.value("password").toString(), QStringLiteral(" pass word "));
    QCOMPARE(sent.value("data").toObject(),
             (QJsonObject{{"account_type", "employee"}, {"full_name", "Ngozi"}, {"phone", "0805"},
                          {"business_id", "biz"}}));

    // The membership is the owner's write; the new login's session ends on the sign-up client.
    const RecordedRequest *membership = find(QStringLiteral("/rest/v1/business_members"));
    QVERIFY(membership);
    QCOMPARE(membership->method, QStringLiteral("POST"));
    QVERIFY(membership->header(QStringLiteral("authorization")).contains(QLatin1String("access-token-for-tests")));
    // The user id comes from the sign-up answer, and the role goes out in the backend's spelling:
    // stockManager as "stock_manager". The objects must match key for key, so an extra field fails
    // as well.
    QCOMPARE(membership->json().toObject(),
             (QJsonObject{{"business_id", "biz"}, {"user_id", newId}, {"branch_id", "b2"},
                          {"role", "stock_manager"}, {"active", true}}));
    const RecordedRequest *logout = find(QStringLiteral("/auth/v1/logout"));
    QVERIFY(logout);
    // The employee's own token must be on the logout, because the session that ends is the one its
    // token names.
    QVERIFY(logout->header(QStringLiteral("authorization")).contains(QLatin1String("employee-access-token")));

    // Id, role and branch must all match on the same entry, so a listed employee with the wrong
    // role or branch doesn't pass.
    bool listed = false;
    for (const EmployeeRecord &e : bed.store.staff().employees)
        listed = listed || (e.user_id == newId && e.role == UserRole::stockManager && e.branch_id == QLatin1String("b2"));
    QVERIFY(listed);
}

// One row for each way a sign-up can end. The columns first script the backend, then say what must
// follow: the message, the returned bool, the user attached and whether a hold was placed.
void tst_StaffStore::addEmployeeAnswers_data()
{
    QTest::addColumn<int>("signUpStatus");
    QTest::addColumn<QByteArray>("signUpBody");
    QTest::addColumn<QByteArray>("pending");      // the answer of pending_employee_login; empty: none
    QTest::addColumn<QByteArray>("passwordCheck"); // the answer to the password sign-in; empty: none asked
    QTest::addColumn<bool>("refuseMembership");
    QTest::addColumn<QString>("failure");         // "" on success
    QTest::addColumn<bool>("needsConfirmation");
    QTest::addColumn<QString>("insertedUser");    // "" when no membership is inserted
    QTest::addColumn<bool>("held");               // hold_employee_login was asked

    // Two ids tell the paths apart: the first belongs to a login just signed up, the second to one
    // that already existed. The insertedUser column thus also shows which login was attached.
    const QString fresh = QStringLiteral("00000000-0000-4000-8000-0000000000f1");
    const QString pendingId = QStringLiteral("00000000-0000-4000-8000-0000000000f2");
    const QByteArray unconfirmed = compact(newUser(fresh));
    // Both errors come with status 400 and differ in error_code. "email_not_confirmed" is taken to
    // mean that the password fits, and the hold succeeds; "invalid_credentials" means another
    // password, which the owner has to be told.
    const QByteArray notConfirmed = R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})";
    const QByteArray wrongPassword =
        R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})";
    const QByteArray signedIn = compact(sessionFor(newUser(pendingId)));
    const QByteArray pendingLogin = compact(QJsonObject{{"user_id", pendingId}, {"email_confirmed", true}, {"member", false}});
    const QString notUsed = QStringLiteral("failed: This email already has a login with another password, so the "
                                           "password you typed cannot be used.");

    // The sign-up returns a user but no session, so the password is tried next. The answer says
    // that only the confirmation is missing, so the employee is held and the task returns true
    // without a membership.
    QTest::newRow("e-mail confirmation asked: held, not attached")
        << 200 << unconfirmed << QByteArray() << notConfirmed << false << QString() << true << QString() << true;
    QTest::newRow("identity list absent counts as new")
        << 200 << compact(QJsonObject{{"id", fresh}, {"email", "n@shop.test"}}) << QByteArray() << notConfirmed
        << false << QString() << true << QString() << true;
    // Here the task fails and still places the hold, so a failure message doesn't mean that
    // nothing was recorded.
    QTest::newRow("a pending sign-up with another password: held, the owner told")
        << 200 << unconfirmed << QByteArray() << wrongPassword << false << notUsed << false << QString() << true;
    // The empty identities array ends the operation at once, although the status is 200: no hold
    // and no membership.
    QTest::newRow("address with a login (no identities)")
        << 200 << compact(newUser(fresh, false)) << QByteArray() << QByteArray() << false
        << QStringLiteral("failed: An account already exists with this email. Use another email or sign in to "
                          "the existing account.")
        << false << QString() << false;
    // The expected text is only the beginning of the message, as the comparison is by prefix.
    QTest::newRow("address with a login (confirmation off)")
        << 422 << QByteArray(R"({"code":422,"error_code":"user_already_exists","msg":"User already registered"})")
        << QByteArray() << QByteArray() << false << QStringLiteral("failed: AuthException(message: User already registered")
        << false << QString() << false;
    // Tokens alone aren't enough: without a user there is no id to attach.
    QTest::newRow("answer without a user")
        << 200 << QByteArray(R"({"access_token":"t","refresh_token":"r","expires_in":3600,"token_type":"bearer"})")
        << QByteArray() << QByteArray() << false << QStringLiteral("failed: Employee account could not be created.")
        << false << QString() << false;
    // The sign-up is scripted to fail with 500, so asking for it would be noticed. The password
    // sign-in gives a session for pendingId, and that existing login gets the membership.
    QTest::newRow("confirmed login left without membership, same password: attached, not signed up again")
        << 500 << QByteArray(R"({"msg":"must not be asked"})") << pendingLogin << signedIn << false << QString()
        << false << pendingId << false;
    QTest::newRow("confirmed login left without membership, another password: held, the owner told")
        << 500 << QByteArray(R"({"msg":"must not be asked"})") << pendingLogin << wrongPassword << false << notUsed
        << false << QString() << true;
    // insertedUser is set although the insert is refused, because the fake records the request
    // whatever it answers. The login exists by then, so the message tells the owner to repeat the
    // same details, which leads to the row above for a login left without membership.
    QTest::newRow("membership refused: the message says how to finish")
        << 200 << compact(sessionFor(newUser(fresh))) << QByteArray() << QByteArray() << true
        << QStringLiteral("failed: The login for this email was created, but it could not be added to this "
                          "business. Add the employee again with the same email and password to finish.")
        << false << fresh << false;
}

void tst_StaffStore::addEmployeeAnswers()
{
    QFETCH(int, signUpStatus);
    QFETCH(QByteArray, signUpBody);
    QFETCH(QByteArray, pending);
    QFETCH(QByteArray, passwordCheck);
    QFETCH(bool, refuseMembership);
    QFETCH(QString, failure);
    QFETCH(bool, needsConfirmation);
    QFETCH(QString, insertedUser);
    QFETCH(bool, held);

    StaffBed bed;
    bed.fake.refuse(QStringLiteral("/auth/v1/signup"), signUpStatus, signUpBody);
    if (!pending.isEmpty())
        bed.fake.refuse(QStringLiteral("/rest/v1/rpc/pending_employee_login"), 200, pending);
    // The status follows from the body: a session contains "access_token" and gets 200, either
    // error gets 400.
    if (!passwordCheck.isEmpty())
        bed.fake.refuse(QStringLiteral("/auth/v1/token"), passwordCheck.contains("access_token") ? 200 : 400,
                        passwordCheck);
    // Scripted for every row, even where no hold is expected, so that an unexpected one is caught
    // by the check on the requests below.
    bed.fake.refuse(QStringLiteral("/rest/v1/rpc/hold_employee_login"), 204, QByteArray());
    if (refuseMembership)
        bed.fake.refuse(QStringLiteral("/rest/v1/business_members"), 403,
                        R"({"code":"42501","message":"new row violates row-level security policy for table \"business_members\""})");
    const qsizetype before = bed.store.staff().employees.size();

    // Starts as the opposite of the expected value, so a result that was never written fails the
    // comparison.
    bool result = !needsConfirmation;
    const QString got = outcomeOf(bed.store.staff().addEmployee(QStringLiteral("b1"), QStringLiteral("n@shop.test"),
                                                                QStringLiteral("Ngozi"), QString(), UserRole::cashier,
                                                                QStringLiteral("pw-123456")),
                                  &result);
    if (failure.isEmpty()) {
        QCOMPARE(got, QString());
        QCOMPARE(result, needsConfirmation);
    } else {
        QVERIFY2(got.startsWith(failure), qPrintable(got));
    }
    // Only an attached login is listed.
    QCOMPARE(bed.store.staff().employees.size(), before + (insertedUser.isEmpty() || !failure.isEmpty() ? 0 : 1));
    // A list rather than a single value, so that a second insert of the same user would fail the
    // comparison.
    QStringList inserted;
    QJsonObject hold;
    for (const RecordedRequest &r : bed.fake.requests()) {
        if (r.method == QLatin1String("POST") && r.path == QLatin1String("/rest/v1/business_members"))
            inserted.append(r.json().toObject().value("user_id").toString());
        if (r.path == QLatin1String("/rest/v1/rpc/hold_employee_login"))
            hold = r.json().toObject();
        if (!pending.isEmpty())
            QVERIFY2(r.path != QLatin1String("/auth/v1/signup"), "a login left without membership is not signed up again");
    }
    QCOMPARE(inserted, insertedUser.isEmpty() ? QStringList() : QStringList{insertedUser});
    // An empty object stands for no hold, which works because a real one carries its parameters.
    QCOMPARE(!hold.isEmpty(), held);
    if (held)
        QCOMPARE(hold, (QJsonObject{{"p_business_id", "biz"}, {"p_email", "n@shop.test"}, {"p_branch_id", "b1"},
                                    {"p_role", "cashier"}, {"p_full_name", "Ngozi"}, {"p_phone", ""}}));
}

void tst_StaffStore::updateAndRemoveCallTheProcedures()
{
    StaffBed bed;
    // value(0) gives an empty record when the list is empty, so the next check fails cleanly
    // instead of reading out of range. It is also a copy, so it stays usable after the employee
    // has been removed.
    const EmployeeRecord chidi = bed.store.staff().employees.value(0);
    QCOMPARE(chidi.user_id, cashier);

    // The empty branch must arrive as null, not as an empty text; name and phone arrive trimmed.
    QCOMPARE(failureOf(bed.store.staff().updateEmployee(QString(), chidi, QStringLiteral(" Chidi Obi "),
                                                        QStringLiteral(" 0803 "), UserRole::accountant)),
             QString());
    QCOMPARE(failureOf(bed.store.staff().deactivateEmployee(chidi)), QString());
    QList<QJsonObject> calls;
    QStringList names;
    for (const RecordedRequest &r : bed.fake.requests()) {
        // Procedures whose names end in "watermark" are skipped, so that just the staff calls are
        // compared.
        if (r.path.startsWith(QLatin1String("/rest/v1/rpc/")) && !r.path.endsWith(QLatin1String("watermark"))) {
            // The prefix "/rest/v1/rpc/" has 13 characters, so what remains is the bare procedure
            // name.
            names.append(r.path.mid(13));
            calls.append(r.json().toObject());
        }
    }
    // Checks number and order together. A mismatch ends the test here, before calls[0] and
    // calls[1] are read.
    QCOMPARE(names, (QStringList{"update_employee_details", "deactivate_employee"}));
    QCOMPARE(calls[0], (QJsonObject{{"p_business_id", "biz"}, {"p_employee_user_id", cashier},
                                    {"p_full_name", "Chidi Obi"}, {"p_phone", "0803"}, {"p_role", "accountant"},
                                    {"p_branch_id", QJsonValue::Null}}));
    QCOMPARE(calls[1], (QJsonObject{{"p_business_id", "biz"}, {"p_employee_user_id", cashier}}));

    // A refusal passes unchanged.
    bed.fake.refuse(QStringLiteral("/rest/v1/rpc/deactivate_employee"), 400,
                    R"({"code":"P0001","message":"employee not found"})");
    // The backend's own words must reach the caller, whatever text the client puts around them.
    QVERIFY(failureOf(bed.store.staff().deactivateEmployee(chidi)).contains(QLatin1String("employee not found")));
}

void tst_StaffStore::changeLoginEmail_data()
{
    QTest::addColumn<QString>("newEmail");
    QTest::addColumn<bool>("refuseReplace");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("signsUp");

    // A blank in front and capitals must not get the owner's address past the check, and no login
    // may be created for it.
    QTest::newRow("the owner's address") << " ADA@shop.test" << false
                                                << "failed: That email is already used in this business." << false;
    // The address also picks the script: the test treats one containing "now" as able to sign in
    // at once, so the wording of these addresses matters.
    QTest::newRow("a new address that must confirm: the move is held") << "chidi.new@shop.test" << false << QString()
                                                                       << true;
    QTest::newRow("a new address that can sign in at once") << "chidi.now@shop.test" << false << QString() << true;
    // signsUp is true although the operation fails, because the new login is made before the move
    // is tried.
    QTest::newRow("the move refused")
        << "chidi.now@shop.test" << true
        << "failed: The new login could not be connected to this business. Please try again." << true;
}

void tst_StaffStore::changeLoginEmail()
{
    QFETCH(QString, newEmail);
    QFETCH(bool, refuseReplace);
    QFETCH(QString, failure);
    QFETCH(bool, signsUp);

    StaffBed bed;
    const QString newId = QStringLiteral("00000000-0000-4000-8000-0000000000c2");
    // When true, the sign-up answers with a session, otherwise with a bare user whose address
    // still needs confirming.
    const bool atOnce = newEmail.contains(QLatin1String("now"));
    bed.fake.refuse(QStringLiteral("/auth/v1/signup"), 200,
                    compact(atOnce ? sessionFor(newUser(newId)) : newUser(newId)));
    // Needed when the sign-up gives no session: the password is then tried, and this answer shows
    // that it fits and only the confirmation is missing.
    bed.fake.refuse(QStringLiteral("/auth/v1/token"), 400,
                    R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})");
    bed.fake.refuse(QStringLiteral("/rest/v1/rpc/hold_employee_login"), 204, QByteArray());
    if (refuseReplace)
        bed.fake.refuse(QStringLiteral("/rest/v1/rpc/replace_employee_login"), 403,
                        R"({"code":"42501","message":"not allowed: the new login was not made for this business"})");
    const EmployeeRecord chidi = bed.store.staff().employees.value(0);
    LogCapture log;

    bool needsConfirmation = false;
    QCOMPARE(outcomeOf(bed.store.staff().changeEmployeeLoginEmail(chidi, newEmail, QStringLiteral("pw 2")),
                       &needsConfirmation),
             failure);
    bool signedUp = false;
    QJsonObject replace;
    QJsonObject hold;
    for (const RecordedRequest &r : bed.fake.requests()) {
        if (r.path == QLatin1String("/rest/v1/rpc/hold_employee_login"))
            hold = r.json().toObject();
        if (r.path == QLatin1String("/auth/v1/signup")) {
            signedUp = true;
            // Name and phone come from the present record, since the caller passes only the new
            // address and password.
            QCOMPARE(r.json().toObject().value("data").toObject(),
                     (QJsonObject{{"account_type", "employee"}, {"full_name", "Chidi"}, {"phone", "0803"},
                                  {"business_id", "biz"}}));
        }
        if (r.path == QLatin1String("/rest/v1/rpc/replace_employee_login"))
            replace = r.json().toObject();
    }
    QCOMPARE(signedUp, signsUp);
    // A refused address has no move or hold to check, so its row ends here.
    if (!signsUp)
        return;
    if (!atOnce) {
        // Attached once confirmed: held for the new address, replacing the present login.
        QCOMPARE(needsConfirmation, true);
        // The present login must not be replaced before the new address is confirmed, or the
        // employee could be left without a way in.
        QVERIFY(replace.isEmpty());
        // p_replaces_user_id names the login to give up later. The hold for a new employee has no
        // such key, and its test compares the whole object.
        QCOMPARE(hold, (QJsonObject{{"p_business_id", "biz"}, {"p_email", "chidi.new@shop.test"}, {"p_branch_id", "b1"},
                                    {"p_role", "cashier"}, {"p_full_name", "Chidi"}, {"p_phone", "0803"},
                                    {"p_replaces_user_id", cashier}}));
        return;
    }
    QVERIFY(hold.isEmpty());
    // The move names both logins and repeats the employee's details, so role and branch pass
    // unchanged to the new one. A refused move is checked here too, as its request is recorded all
    // the same.
    QCOMPARE(replace, (QJsonObject{{"p_business_id", "biz"}, {"p_old_user_id", cashier}, {"p_new_user_id", newId},
                                   {"p_full_name", "Chidi"}, {"p_phone", "0803"}, {"p_role", "cashier"},
                                   {"p_branch_id", "b1"}}));
    if (refuseReplace) {
        // The owner gets a general message, so the backend's reason must be found in the log, once
        // and with its code.
        QCOMPARE(log.matching(QStringLiteral("Ledgora replace employee login failed: ")).size(), 1);
        QVERIFY(log.lines().join('\n').contains(QLatin1String("42501")));
    } else {
        QCOMPARE(needsConfirmation, false);
    }
}

// Runs the tests under a QCoreApplication without a GUI; the event loop is still there for waitFor
// and the network replies.
QTEST_GUILESS_MAIN(tst_StaffStore)
#include "tst_staff_store.moc"
