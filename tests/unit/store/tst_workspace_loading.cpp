// The store's workspace loading, sign-in and sign-out against a scripted backend on loopback:
// every rule of reading a business, with full control over what the backend answers.

#include "StoreFake.h"

#include "core/backend/BackendClient.h"
#include "core/models/AppStore.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace ledgora;

namespace {

const QString me = QStringLiteral("00000000-0000-4000-8000-00000000000a");
const QString myEmail = QStringLiteral("ada@shop.test");
const QString otherOwner = QStringLiteral("00000000-0000-4000-8000-00000000000b");
const QString cashier = QStringLiteral("00000000-0000-4000-8000-00000000000c");
const QString capitalOwner = QStringLiteral("00000000-0000-4000-8000-00000000000d");

QJsonObject business(const char *id, const QString &owner, const char *name)
{
    return QJsonObject{{"id", id},
                       {"owner_user_id", owner},
                       {"name", name},
                       {"business_type", "Bakery"},
                       {"address", "12 Allen Avenue"},
                       {"currency_code", "GHS"},
                       {"currency_symbol", "GH₵"},
                       {"auto_lock_minutes", 15}};
}

QJsonObject member(const QString &user, const char *role, QJsonValue branch, bool active = true)
{
    return QJsonObject{{"business_id", "biz"},
                       {"user_id", user},
                       {"role", role},
                       {"branch_id", branch},
                       {"active", active},
                       {"last_login_at", QJsonValue::Null},
                       {"login_count", 2}};
}

QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> cells)
{
    QJsonObject object{{"business_id", "biz"}};
    for (const auto &[key, value] : cells)
        object.insert(key, value);
    return object;
}

// One business owned by `me` with two branches, a cashier and rows in every table.
QMap<QString, QJsonArray> shop()
{
    QMap<QString, QJsonArray> t;
    t["businesses"] = {business("biz", me, "Ada Stores")};
    t["profiles"] = {QJsonObject{{"user_id", me}, {"full_name", "Ada Obi"}, {"email", myEmail}},
                     QJsonObject{{"user_id", cashier},
                                 {"full_name", "Chidi"},
                                 {"email", "chidi@shop.test"},
                                 {"phone", "0803"}}};
    t["branches"] = {row({{"id", "b1"}, {"name", "Ikeja"}, {"address", "Ikeja"}}),
                     row({{"id", "b2"}, {"name", "Lekki"}, {"address", QJsonValue::Null}})};
    t["business_members"] = {member(me, "owner", QJsonValue::Null),
                             member(cashier, "cashier", "b1"),
                             member(capitalOwner, "Owner", "b2"),
                             member(otherOwner, "manager", "b1", false)};
    t["suppliers"] = {row({{"id", "s1"}, {"branch_id", "b1"}, {"name", "Dangote Ltd"}, {"phone", "1"}}),
                      row({{"id", "s2"}, {"branch_id", "b2"}, {"name", "Honeywell"}, {"phone", "2"}})};
    t["customers"] = {row({{"id", "c1"}, {"branch_id", "b1"}, {"name", "Bola"}, {"phone", QJsonValue::Null}})};
    t["products"] = {row({{"id", "p1"}, {"branch_id", "b1"}, {"supplier_id", "s1"}, {"name", "Rice"},
                          {"cost_price", 1000}, {"selling_price", 1500}, {"quantity", 10}}),
                     row({{"id", "p2"}, {"branch_id", "b1"}, {"supplier_id", "gone"}, {"name", "Oil"},
                          {"quantity", "4"}}),
                     row({{"id", "p3"}, {"branch_id", "b2"}, {"supplier_id", QJsonValue::Null},
                          {"name", "Soap"}, {"photo_url", "/pics/soap.png"}})};
    t["purchases"] = {row({{"id", "r1"}, {"branch_id", "b1"}, {"product_id", "p1"}, {"product_name", "Rice"},
                           {"supplier_name", "Dangote"}, {"quantity", 5}, {"unit_cost", 1000},
                           {"created_at", "2025-01-02T09:00:00Z"}})};
    t["expenses"] = {row({{"id", "x1"}, {"branch_id", "b1"}, {"title", "Fuel"}, {"amount", "2500.5"},
                          {"created_at", "2025-01-02T10:00:00Z"}})};
    t["sales"] = {row({{"id", "sale1"}, {"branch_id", "b1"}, {"cashier_id", cashier}, {"cashier_name", "Chidi"},
                       {"payment_method", "Credit"}, {"created_at", "2025-01-03T10:00:00Z"}}),
                  row({{"id", "sale2"}, {"branch_id", "b1"}, {"cashier_id", cashier},
                       {"payment_method", QJsonValue::Null}, {"created_at", "2025-01-03T11:00:00Z"}})};
    t["sale_items"] = {row({{"sale_id", "sale1"}, {"product_name", "Rice"}, {"quantity", 2},
                            {"unit_price", 1500}, {"unit_cost", 1000}}),
                       row({{"sale_id", "nosuchsale"}, {"product_name", "Ghost"}, {"quantity", 9},
                            {"unit_price", 1}, {"unit_cost", 1}}),
                       row({{"sale_id", "sale1"}, {"product_name", "Oil"}, {"quantity", 1},
                            {"unit_price", 900}, {"unit_cost", 700}})};
    t["credit_payments"] = {row({{"sale_id", "sale1"}, {"amount", 500}, {"created_at", "2025-01-04T10:00:00Z"}}),
                            row({{"sale_id", "sale1"}, {"amount", 700}, {"payment_method", "Transfer"},
                                 {"created_at", "2025-01-06T10:00:00Z"}}),
                            row({{"sale_id", "sale1"}, {"amount", 600}, {"created_at", "2025-01-05T10:00:00Z"}})};
    t["employee_login_events"] = {row({{"user_id", cashier}, {"logged_in_at", "2025-01-01T08:00:00Z"}}),
                                  row({{"user_id", capitalOwner}, {"logged_in_at", "2025-01-02T08:00:00Z"}}),
                                  row({{"user_id", cashier}, {"logged_in_at", "2025-01-03T08:00:00Z"}})};
    t["audit_logs"] = {row({{"id", "a1"}, {"branch_id", "b1"}, {"actor_name", "Ada Obi"},
                            {"action", "Product added"}, {"details", "Rice"},
                            {"created_at", "2025-01-02T09:00:00Z"}})};
    return t;
}

// The error text a task ended with, empty when it succeeded. (QCoro::waitFor does not come back
// from a task that throws.)
QString failureOf(QCoro::Task<void> task)
{
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<QString> {
        try {
            co_await std::move(inner);
        } catch (const std::exception &error) {
            co_return QStringLiteral("failed: ") + errorText(error);
        }
        co_return QString();
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class tst_WorkspaceLoading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ownerLoadsEveryTable();
    void businessChoice_data();
    void businessChoice();
    void businessSettings_data();
    void businessSettings();
    void employeeWithoutBranchSeesNothing();
    void failedLoadKeepsStoreAndReports_data();
    void failedLoadKeepsStoreAndReports();
    void unreadableProfilesLeaveEmployeesNameless();
    void reloadPutsOwnerOnFirstBranch();
    void newerOverlappingLoadWins();
    void largeBusinessBuiltInSlices();
    void loadFinishingAfterSignOutIsDropped();

    void signInFailures_data();
    void signInFailures();
    void signInTrimsEmailAndCountsLogin();
    void failedLoginTrackingStillSignsIn();
    void signOutClearsStoreOnlyWhenServerAgrees();

private:
    void signInDirectly();

    const QDateTime m_now = utc("2025-02-01T12:00:00Z");
    std::unique_ptr<StoreFake> m_fake;
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<AppStore> m_store;
};

void tst_WorkspaceLoading::initTestCase()
{
    Clock::setInstance(std::make_unique<FixedClock>(m_now.toLocalTime()));
}

void tst_WorkspaceLoading::cleanupTestCase()
{
    Clock::setInstance(nullptr);
}

void tst_WorkspaceLoading::init()
{
    m_fake = std::make_unique<StoreFake>();
    m_fake->setUser(me, myEmail);
    m_fake->setTables(shop());
    m_client = std::make_unique<BackendClient>(m_fake->url(),
                                               QStringLiteral("test-publishable-key"),
                                               std::make_unique<MemorySessionStorage>());
    m_store = std::make_unique<AppStore>(*m_client);
}

void tst_WorkspaceLoading::cleanup()
{
    m_store.reset();
    m_client.reset();
    m_fake.reset();
}

void tst_WorkspaceLoading::signInDirectly()
{
    QCoro::waitFor(m_client->signInWithPassword(myEmail, QStringLiteral("pw")));
    QVERIFY(m_client->hasSession());
}

void tst_WorkspaceLoading::ownerLoadsEveryTable()
{
    signInDirectly();
    QSignalSpy changed(m_store.get(), &AppStore::changed);
    m_fake->clearRequests();
    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(changed.count(), 2); // when loading starts and when it ends

    const AppStore &s = *m_store;
    QCOMPARE(s.business_id, std::optional<QString>("biz"));
    QCOMPARE(s.business_name, QStringLiteral("Ada Stores"));
    QCOMPARE(s.owner_name, QStringLiteral("Ada Obi"));
    QCOMPARE(s.owner_email, myEmail);
    QVERIFY(s.current_user);
    QCOMPARE(s.current_user->role, UserRole::owner);
    QCOMPARE(s.current_user->display_name, QStringLiteral("Ada Obi"));
    QCOMPARE(s.current_user->branch_id, QStringLiteral("b1"));
    QCOMPARE(s.active_branch_id, std::optional<QString>("b1"));
    QCOMPARE(s.branches.size(), 2);
    QCOMPARE(s.branches.at(1).address, QString());

    // A product takes its supplier's name; an unknown or missing supplier gives no name.
    QCOMPARE(s.suppliers.size(), 2);
    QCOMPARE(s.products.at(0).supplier_name, QStringLiteral("Dangote Ltd"));
    QCOMPARE(s.products.at(1).supplier_name, QString());
    QCOMPARE(s.products.at(1).quantity, 4);
    QCOMPARE(s.products.at(2).supplier_name, QString());
    QCOMPARE(s.products.at(2).photo_url, std::optional<QString>("/pics/soap.png"));
    QCOMPARE(s.expenses.at(0).amount, 2500.5);

    // Lines grouped under their sale in row order; a line without its sale is dropped; a sale
    // without lines totals 0 and a missing payment method reads as Cash.
    QCOMPARE(s.sales.size(), 2);
    QCOMPARE(s.sales.at(0).lines.size(), 2);
    QCOMPARE(s.sales.at(0).lines.at(0).product_name, QStringLiteral("Rice"));
    QCOMPARE(s.sales.at(0).lines.at(1).product_name, QStringLiteral("Oil"));
    QCOMPARE(s.sales.at(0).total(), 3900.0);
    QCOMPARE(s.sales.at(1).lines.size(), 0);
    QCOMPARE(s.sales.at(1).total(), 0.0);
    QCOMPARE(s.sales.at(1).payment_method, QStringLiteral("Cash"));
    QCOMPARE(s.branchCreditSales().size(), 1);

    // Credit payments newest first, whatever order they arrived in.
    QCOMPARE(s.credit_payments.size(), 3);
    QCOMPARE(s.credit_payments.at(0).amount, 700.0);
    QCOMPARE(s.credit_payments.at(1).amount, 600.0);
    QCOMPARE(s.credit_payments.at(2).amount, 500.0);

    // Members: "owner" is left out, "Owner" is listed (as an owner), inactive ones are not read.
    QCOMPARE(s.employees.size(), 2);
    const EmployeeRecord &chidi = s.employees.at(0);
    QCOMPARE(chidi.user_id, cashier);
    QCOMPARE(chidi.full_name, QStringLiteral("Chidi"));
    QCOMPARE(chidi.phone, QStringLiteral("0803"));
    QCOMPARE(chidi.role, UserRole::cashier);
    QCOMPARE(chidi.login_count, 2);
    QCOMPARE(chidi.login_history,
             QList<QDateTime>({utc("2025-01-03T08:00:00Z"), utc("2025-01-01T08:00:00Z")}));
    const EmployeeRecord &capital = s.employees.at(1);
    QCOMPARE(capital.user_id, capitalOwner);
    QCOMPARE(capital.role, UserRole::owner);
    QCOMPARE(capital.full_name, QString()); // no profile row
    QCOMPARE(capital.login_history.size(), 1);

    QCOMPARE(s.audit_logs.size(), 1);
    QCOMPARE(s.purchases.size(), 1);
    QCOMPARE(s.customers.at(0).phone, QString());

    // One profile request for the user and one for all staff together.
    const QStringList profileReads = m_fake->requestsTo(QStringLiteral("/rest/v1/profiles"));
    QCOMPARE(profileReads.size(), 2);
}

void tst_WorkspaceLoading::businessChoice_data()
{
    QTest::addColumn<QJsonArray>("businesses");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<UserRole>("role");

    const QJsonObject mine = business("biz", me, "Mine");
    const QJsonObject theirs = business("biz2", otherOwner, "Theirs");
    QTest::newRow("own business listed second") << QJsonArray{theirs, mine} << "Mine" << UserRole::owner;
    QTest::newRow("own business listed first") << QJsonArray{mine, theirs} << "Mine" << UserRole::owner;
    QTest::newRow("only employed") << QJsonArray{theirs} << "Theirs" << UserRole::manager;
}

void tst_WorkspaceLoading::businessChoice()
{
    QFETCH(QJsonArray, businesses);
    QFETCH(QString, chosen);
    QFETCH(UserRole, role);
    m_fake->setTable(QStringLiteral("businesses"), businesses);
    QJsonObject employed = member(me, "manager", "b2");
    employed.insert(QStringLiteral("business_id"), QStringLiteral("biz2"));
    QJsonArray members = shop().value(QStringLiteral("business_members"));
    members.append(employed);
    m_fake->setTable(QStringLiteral("business_members"), members);
    signInDirectly();

    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(m_store->business_name, chosen);
    QCOMPARE(m_store->current_user->role, role);
    if (role != UserRole::owner) {
        QCOMPARE(m_store->active_branch_id, std::optional<QString>("b2"));
        QCOMPARE(m_store->owner_name, QString()); // only an owner's own name goes there
    }
}

void tst_WorkspaceLoading::businessSettings_data()
{
    QTest::addColumn<QJsonValue>("lock");
    QTest::addColumn<QJsonValue>("code");
    QTest::addColumn<QJsonValue>("symbol");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shownSymbol");

    const QJsonValue null(QJsonValue::Null);
    QTest::newRow("defaults") << null << null << null << 10 << "NGN - Nigerian Naira" << "₦";
    QTest::newRow("20 minutes is not allowed") << QJsonValue(20) << QJsonValue("USD") << QJsonValue("$")
                                               << 10 << "USD - US Dollar" << "$";
    QTest::newRow("minutes as text") << QJsonValue("15") << QJsonValue("GHS") << QJsonValue("X")
                                     << 15 << "GHS - Ghanaian Cedi" << "₵";
    QTest::newRow("30 minutes, unknown currency")
        << QJsonValue(30) << QJsonValue("XYZ") << QJsonValue("X$") << 30 << "XYZ - XYZ" << "X$";
    QTest::newRow("unknown currency without symbol")
        << QJsonValue(10) << QJsonValue("ABC") << null << 10 << "ABC - ABC" << "₦";
}

void tst_WorkspaceLoading::businessSettings()
{
    QFETCH(QJsonValue, lock);
    QFETCH(QJsonValue, code);
    QFETCH(QJsonValue, symbol);
    QFETCH(int, minutes);
    QFETCH(QString, label);
    QFETCH(QString, shownSymbol);
    QJsonObject biz = business("biz", me, "Ada Stores");
    biz.insert(QStringLiteral("auto_lock_minutes"), lock);
    biz.insert(QStringLiteral("currency_code"), code);
    biz.insert(QStringLiteral("currency_symbol"), symbol);
    m_fake->setTable(QStringLiteral("businesses"), {biz});
    signInDirectly();

    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(m_store->auto_lock_minutes, minutes);
    QVERIFY(m_store->currency);
    QCOMPARE(m_store->currency->label(), label);
    QCOMPARE(m_store->currency->currency_symbol, shownSymbol);
}

void tst_WorkspaceLoading::employeeWithoutBranchSeesNothing()
{
    m_fake->setUser(cashier, QString()); // no e-mail in the session: the profile's is used
    QJsonArray members = shop().value(QStringLiteral("business_members"));
    members.replace(1, member(cashier, "cashier", QJsonValue::Null));
    m_fake->setTable(QStringLiteral("business_members"), members);
    signInDirectly();

    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(m_store->current_user->role, UserRole::cashier);
    QCOMPARE(m_store->current_user->display_name, QStringLiteral("Chidi"));
    QCOMPARE(m_store->owner_email, QStringLiteral("chidi@shop.test"));
    QCOMPARE(m_store->active_branch_id, std::optional<QString>(QString()));
    QCOMPARE(m_store->currentBranchId(), QString());
    QVERIFY(m_store->branchProducts().isEmpty());
    QVERIFY(m_store->branchSales().isEmpty());
    QCOMPARE(m_store->branchName(), QStringLiteral("Main Branch"));
}

void tst_WorkspaceLoading::failedLoadKeepsStoreAndReports_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("error");

    QTest::newRow("no business visible")
        << me << "/rest/v1/businesses?select=*&limit=20"
        << "failed: This account is not assigned to a Ledgora Business workspace.";
    QTest::newRow("inactive membership")
        << otherOwner << "" << "failed: Employee membership is inactive or missing.";
    QTest::newRow("a table read refused")
        << me << "/rest/v1/sales?"
        << "failed: PostgrestException(message: permission denied for table sales, code: 42501, "
           "details: null, hint: null)";
}

void tst_WorkspaceLoading::failedLoadKeepsStoreAndReports()
{
    QFETCH(QString, user);
    QFETCH(QString, refused);
    QFETCH(QString, error);
    signInDirectly();
    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());

    m_fake->setUser(user, QStringLiteral("someone@shop.test"));
    if (refused.contains(QLatin1String("businesses")))
        m_fake->setTable(QStringLiteral("businesses"), {});
    else if (!refused.isEmpty())
        m_fake->refuse(refused, 403,
                       R"({"code":"42501","message":"permission denied for table sales","details":null,"hint":null})");
    QCoro::waitFor(m_client->signInWithPassword(QStringLiteral("someone@shop.test"), QStringLiteral("pw")));

    QSignalSpy changed(m_store.get(), &AppStore::changed);
    QCOMPARE(failureOf(m_store->loadWorkspace()), error);
    QCOMPARE(changed.count(), 2); // at the start and on the failure
    // Nothing of the failed load reached the store.
    QCOMPARE(m_store->business_name, QStringLiteral("Ada Stores"));
    QCOMPARE(m_store->current_user->user_id, me);
    QCOMPARE(m_store->sales.size(), 2);
}

void tst_WorkspaceLoading::unreadableProfilesLeaveEmployeesNameless()
{
    m_fake->refuse(QStringLiteral("/rest/v1/profiles?select=*&user_id=in."), 500,
                   R"({"message":"boom"})");
    signInDirectly();
    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(m_store->owner_name, QStringLiteral("Ada Obi"));
    QCOMPARE(m_store->employees.size(), 2);
    QCOMPARE(m_store->employees.at(0).full_name, QString());
    QCOMPARE(m_store->employees.at(0).email, QString());
    QCOMPARE(m_store->employees.at(0).login_count, 2);
}

void tst_WorkspaceLoading::reloadPutsOwnerOnFirstBranch()
{
    signInDirectly();
    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    m_store->setActiveBranch(QStringLiteral("b2"));
    QCOMPARE(m_store->currentBranchId(), QStringLiteral("b2"));
    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(m_store->currentBranchId(), QStringLiteral("b1"));
}

void tst_WorkspaceLoading::newerOverlappingLoadWins()
{
    signInDirectly();
    // The first load's sales answer takes long; meanwhile the data changes and a second load runs.
    m_fake->setSlowTable(QStringLiteral("sales"), 600);
    QCoro::Task<void> first = m_store->loadWorkspace();
    QTRY_COMPARE(m_fake->requestsTo(QStringLiteral("/rest/v1/sales")).size(), 1);
    m_fake->setSlowTable(QStringLiteral("sales"), 0);

    QMap<QString, QJsonArray> changedShop = shop();
    QJsonObject renamed = business("biz", me, "Ada Stores Two");
    changedShop["businesses"] = {renamed};
    changedShop["sales"].removeLast();
    m_fake->setTables(changedShop);

    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(m_store->business_name, QStringLiteral("Ada Stores Two"));
    QCOMPARE(failureOf(std::move(first)), QString());

    // The older load finished last and was dropped: the newer one's rows, each once.
    QCOMPARE(m_store->business_name, QStringLiteral("Ada Stores Two"));
    QCOMPARE(m_store->sales.size(), 1);
    QCOMPARE(m_store->products.size(), 3);
    QCOMPARE(m_store->branches.size(), 2);
}

void tst_WorkspaceLoading::largeBusinessBuiltInSlices()
{
    // Thousands of sales over several pages: the records are built a slice at a time while the
    // lines still arrive, and a newer load runs in between. Lines come newest sale first.
    constexpr int saleCount = 1500;
    QMap<QString, QJsonArray> bigShop = shop();
    QJsonArray sales;
    QJsonArray items;
    for (int i = 0; i < saleCount; ++i) {
        sales.append(row({{"id", QStringLiteral("sale-%1").arg(i)}, {"branch_id", "b1"},
                          {"payment_method", "Cash"}, {"created_at", "2025-01-03T10:00:00Z"}}));
    }
    for (int i = saleCount - 1; i >= 0; --i) {
        for (int line = 0; line < (i % 3 == 0 ? 2 : 1); ++line) {
            items.append(row({{"sale_id", QStringLiteral("sale-%1").arg(i)},
                              {"product_name", QStringLiteral("P%1-%2").arg(i).arg(line)},
                              {"quantity", 1}, {"unit_price", i}, {"unit_cost", 0}}));
        }
    }
    items.append(row({{"sale_id", "nosuchsale"}, {"product_name", "Ghost"}, {"quantity", 1}}));
    bigShop["sales"] = sales;
    bigShop["sale_items"] = items;
    m_fake->setTables(bigShop);
    signInDirectly();

    m_fake->setSlowTable(QStringLiteral("sale_items"), 150);
    QCoro::Task<void> first = m_store->loadWorkspace();
    QTRY_COMPARE(m_fake->requestsTo(QStringLiteral("/rest/v1/sale_items")).size(), 1);
    m_fake->setSlowTable(QStringLiteral("sale_items"), 0);
    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());
    QCOMPARE(failureOf(std::move(first)), QString());

    const AppStore &s = *m_store;
    QCOMPARE(s.sales.size(), saleCount);
    for (int i = 0; i < saleCount; ++i) {
        const SaleTransaction &sale = s.sales.at(i);
        QCOMPARE(sale.id, QStringLiteral("sale-%1").arg(i));
        QCOMPARE(sale.lines.size(), i % 3 == 0 ? 2 : 1);
        QCOMPARE(sale.lines.first().product_name, QStringLiteral("P%1-0").arg(i));
        QCOMPARE(sale.lines.last().product_name,
                 QStringLiteral("P%1-%2").arg(i).arg(i % 3 == 0 ? 1 : 0));
        QCOMPARE(sale.total(), double(i * sale.lines.size()));
    }
    QCOMPARE(s.products.size(), 3);
    QCOMPARE(s.credit_payments.size(), 3);
    QCOMPARE(s.employees.size(), 2);
}

void tst_WorkspaceLoading::loadFinishingAfterSignOutIsDropped()
{
    signInDirectly();
    m_fake->setSlowTable(QStringLiteral("sales"), 400);
    QCoro::Task<void> load = m_store->loadWorkspace();
    QTRY_COMPARE(m_fake->requestsTo(QStringLiteral("/rest/v1/sales")).size(), 1);
    QCOMPARE(failureOf(m_store->signOut()), QString());
    QCOMPARE(failureOf(std::move(load)), QString());
    QVERIFY(!m_store->current_user);
    QVERIFY(!m_store->business_id);
    QVERIFY(m_store->products.isEmpty());
}

void tst_WorkspaceLoading::signInFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("noBusiness");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("logged");

    QTest::newRow("wrong password")
        << 400 << QByteArray(R"({"code":"invalid_credentials","msg":"Invalid login credentials"})")
        << false << "Email or password is incorrect." << false
        << "Ledgora sign in: Invalid login credentials";
    QTest::newRow("unconfirmed address")
        << 400 << QByteArray(R"({"code":"email_not_confirmed","msg":"Email not confirmed"})") << false
        << "Email not confirmed. Please verify your email before signing in." << true
        << "Ledgora sign in: Email not confirmed";
    QTest::newRow("too many attempts")
        << 429 << QByteArray(R"({"code":"over_request_rate_limit","msg":"Request rate limit reached"})")
        << false << "Too many requests were made. Please wait a moment and try again." << false
        << "Ledgora sign in: Request rate limit reached";
    QTest::newRow("no business visible")
        << 0 << QByteArray() << true << "Could not sign in right now. Please try again." << false
        << "Ledgora sign in/load: This account is not assigned to a Ledgora Business workspace.";
}

void tst_WorkspaceLoading::signInFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, noBusiness);
    QFETCH(QString, shown);
    QFETCH(bool, verify);
    QFETCH(QString, logged);
    if (status)
        m_fake->refuse(QStringLiteral("/auth/v1/token"), status, body);
    if (noBusiness)
        m_fake->setTable(QStringLiteral("businesses"), {});
    m_store->last_auth_error = QStringLiteral("left over");

    LogCapture log;
    QCOMPARE(QCoro::waitFor(m_store->signIn(myEmail, QStringLiteral("pw"))), false);
    QCOMPARE(m_store->friendlyLastAuthError(QStringLiteral("Email or password is incorrect.")), shown);
    QCOMPARE(m_store->lastSignInNeedsEmailVerification(), verify);
    QVERIFY(!m_store->current_user);
    QCOMPARE(log.lines().filter(QStringLiteral("Ledgora sign in")), QStringList{logged});
}

void tst_WorkspaceLoading::signInTrimsEmailAndCountsLogin()
{
    m_fake->setUser(cashier, QStringLiteral("chidi@shop.test"));
    QSignalSpy changed(m_store.get(), &AppStore::changed);
    QCOMPARE(QCoro::waitFor(m_store->signIn(QStringLiteral("  chidi@shop.test "), QStringLiteral(" pass word "))),
             true);
    QVERIFY(!m_store->last_auth_error);

    const QStringList tokenCalls = m_fake->requestsTo(QStringLiteral("/auth/v1/token"));
    QCOMPARE(tokenCalls.size(), 1);
    QCOMPARE(m_fake->requestsTo(QStringLiteral("/rest/v1/rpc/record_login")).size(), 1);

    QCOMPARE(m_store->current_user->role, UserRole::cashier);
    QCOMPARE(m_store->current_user->branch_id, QStringLiteral("b1"));
    // The login shows at once, without a reload.
    const EmployeeRecord &self = m_store->employees.at(0);
    QCOMPARE(self.user_id, cashier);
    QCOMPARE(self.login_count, 3);
    QCOMPARE(self.last_login_at, std::optional<QDateTime>(m_now));
    QCOMPARE(self.login_history.size(), 3);
    QCOMPARE(self.login_history.first(), m_now);
    QCOMPARE(changed.count(), 3); // load start, load end, login recorded
}

void tst_WorkspaceLoading::failedLoginTrackingStillSignsIn()
{
    m_fake->setUser(cashier, QStringLiteral("chidi@shop.test"));
    m_fake->refuse(QStringLiteral("/rest/v1/rpc/record_login"), 500, R"({"message":"tracking down"})");
    LogCapture log;
    QCOMPARE(QCoro::waitFor(m_store->signIn(QStringLiteral("chidi@shop.test"), QStringLiteral("pw"))), true);
    QCOMPARE(log.lines().filter(QStringLiteral("Ledgora login tracking: ")).size(), 1);
    QVERIFY(log.lines().filter(QStringLiteral("Ledgora login tracking: ")).first().contains(
        QStringLiteral("tracking down")));
    QVERIFY(!m_store->last_auth_error);
}

void tst_WorkspaceLoading::signOutClearsStoreOnlyWhenServerAgrees()
{
    signInDirectly();
    QCOMPARE(failureOf(m_store->loadWorkspace()), QString());

    m_fake->refuse(QStringLiteral("/auth/v1/logout"), 500, R"({"msg":"server trouble"})");
    QSignalSpy changed(m_store.get(), &AppStore::changed);
    QVERIFY(!failureOf(m_store->signOut()).isEmpty());
    QCOMPARE(m_store->business_name, QStringLiteral("Ada Stores"));
    QCOMPARE(changed.count(), 0);

    m_fake->clearRefusals();
    signInDirectly();
    m_store->last_auth_error = QStringLiteral("kept");
    QCOMPARE(failureOf(m_store->signOut()), QString());
    QVERIFY(!m_client->hasSession());
    QVERIFY(!m_store->current_user);
    QVERIFY(m_store->sales.isEmpty());
    QCOMPARE(m_store->last_auth_error, std::optional<QString>("kept"));
    QCOMPARE(changed.count(), 1);
}

QTEST_GUILESS_MAIN(tst_WorkspaceLoading)
#include "tst_workspace_loading.moc"
