// The store's workspace loading against a scripted backend on loopback: every rule of reading a
// business, with full control over what the backend answers.

#include "StoreTestBed.h"

#include "core/models/Clock.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace ledgora;

using namespace storetest;

namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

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
    void loadWithoutSessionClearsStore();

private:
    void signInDirectly();

    const QDateTime m_now = utc("2025-02-01T12:00:00Z");
    std::unique_ptr<StoreTestBed> m_bed;
    StoreFake *m_fake = nullptr;
    BackendClient *m_client = nullptr;
    AppStore *m_store = nullptr;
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
    m_bed = std::make_unique<StoreTestBed>();
    m_fake = &m_bed->fake;
    m_client = &m_bed->client;
    m_store = &m_bed->store;
}

void tst_WorkspaceLoading::cleanup()
{
    m_bed.reset();
}

void tst_WorkspaceLoading::signInDirectly()
{
    m_bed->signInDirectly();
}

void tst_WorkspaceLoading::ownerLoadsEveryTable()
{
    signInDirectly();
    QSignalSpy changed(m_store, &AppStore::changed);
    m_fake->clearRequests();
    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(changed.count(), 2); // when loading starts and when it ends

    const AppStore &s = *m_store;
    QCOMPARE(s.business().business_id, std::optional<QString>("biz"));
    QCOMPARE(s.business().business_name, QStringLiteral("Ada Stores"));
    QCOMPARE(s.session().owner_name, QStringLiteral("Ada Obi"));
    QCOMPARE(s.session().owner_email, myEmail);
    QVERIFY(s.session().current_user);
    QCOMPARE(s.session().current_user->role, UserRole::owner);
    QCOMPARE(s.session().current_user->display_name, QStringLiteral("Ada Obi"));
    QCOMPARE(s.session().current_user->branch_id, QStringLiteral("b1"));
    QCOMPARE(s.business().active_branch_id, std::optional<QString>("b1"));
    QCOMPARE(s.business().branches.size(), 2);
    QCOMPARE(s.business().branches.at(1).address, QString());

    // A product takes its supplier's name; an unknown or missing supplier gives no name.
    QCOMPARE(s.catalogue().suppliers.size(), 2);
    QCOMPARE(s.catalogue().products.at(0).supplier_name, QStringLiteral("Dangote Ltd"));
    QCOMPARE(s.catalogue().products.at(1).supplier_name, QString());
    QCOMPARE(s.catalogue().products.at(1).quantity, 4);
    QCOMPARE(s.catalogue().products.at(2).supplier_name, QString());
    QCOMPARE(s.catalogue().products.at(2).photo_url, std::optional<QString>("/pics/soap.png"));
    QCOMPARE(s.catalogue().expenses.at(0).amount, 2500.5);

    // Lines grouped under their sale in row order; a line without its sale is dropped; a sale
    // without lines totals 0 and a missing payment method reads as Cash.
    QCOMPARE(s.till().sales.size(), 2);
    QCOMPARE(s.till().sales.at(0).lines.size(), 2);
    QCOMPARE(s.till().sales.at(0).lines.at(0).product_name, QStringLiteral("Rice"));
    QCOMPARE(s.till().sales.at(0).lines.at(1).product_name, QStringLiteral("Oil"));
    QCOMPARE(s.till().sales.at(0).total(), 3900.0);
    QCOMPARE(s.till().sales.at(1).lines.size(), 0);
    QCOMPARE(s.till().sales.at(1).total(), 0.0);
    QCOMPARE(s.till().sales.at(1).payment_method, QStringLiteral("Cash"));
    QCOMPARE(s.customers().branchCreditSales().size(), 1);

    // Credit payments newest first, whatever order they arrived in.
    QCOMPARE(s.customers().credit_payments.size(), 3);
    QCOMPARE(s.customers().credit_payments.at(0).amount, 700.0);
    QCOMPARE(s.customers().credit_payments.at(1).amount, 600.0);
    QCOMPARE(s.customers().credit_payments.at(2).amount, 500.0);

    // Members: "owner" is left out, "Owner" is listed (as an owner), inactive ones are not read.
    QCOMPARE(s.staff().employees.size(), 2);
    const EmployeeRecord &chidi = s.staff().employees.at(0);
    QCOMPARE(chidi.user_id, cashier);
    QCOMPARE(chidi.full_name, QStringLiteral("Chidi"));
    QCOMPARE(chidi.phone, QStringLiteral("0803"));
    QCOMPARE(chidi.role, UserRole::cashier);
    QCOMPARE(chidi.login_count, 2);
    QCOMPARE(chidi.login_history,
             QList<QDateTime>({utc("2025-01-03T08:00:00Z"), utc("2025-01-01T08:00:00Z")}));
    const EmployeeRecord &capital = s.staff().employees.at(1);
    QCOMPARE(capital.user_id, capitalOwner);
    QCOMPARE(capital.role, UserRole::owner);
    QCOMPARE(capital.full_name, QString()); // no profile row
    QCOMPARE(capital.login_history.size(), 1);

    QCOMPARE(s.auditTrail().audit_logs.size(), 1);
    QCOMPARE(s.catalogue().purchases.size(), 1);
    QCOMPARE(s.customers().customers.at(0).phone, QString());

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

    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(m_store->business().business_name, chosen);
    QCOMPARE(m_store->session().current_user->role, role);
    if (role != UserRole::owner) {
        QCOMPARE(m_store->business().active_branch_id, std::optional<QString>("b2"));
        QCOMPARE(m_store->session().owner_name, QString()); // only an owner's own name goes there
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

    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(m_store->business().auto_lock_minutes, minutes);
    QVERIFY(m_store->business().currency);
    QCOMPARE(m_store->business().currency->label(), label);
    QCOMPARE(m_store->business().currency->currency_symbol, shownSymbol);
}

void tst_WorkspaceLoading::employeeWithoutBranchSeesNothing()
{
    m_fake->setUser(cashier, QString()); // no e-mail in the session: the profile's is used
    QJsonArray members = shop().value(QStringLiteral("business_members"));
    members.replace(1, member(cashier, "cashier", QJsonValue::Null));
    m_fake->setTable(QStringLiteral("business_members"), members);
    signInDirectly();

    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(m_store->session().current_user->role, UserRole::cashier);
    QCOMPARE(m_store->session().current_user->display_name, QStringLiteral("Chidi"));
    QCOMPARE(m_store->session().owner_email, QStringLiteral("chidi@shop.test"));
    QCOMPARE(m_store->business().active_branch_id, std::optional<QString>(QString()));
    QCOMPARE(m_store->business().currentBranchId(), QString());
    QVERIFY(m_store->catalogue().branchProducts().isEmpty());
    QVERIFY(m_store->till().branchSales().isEmpty());
    QCOMPARE(m_store->business().branchName(), QStringLiteral("Main Branch"));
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
    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());

    m_fake->setUser(user, QStringLiteral("someone@shop.test"));
    if (refused.contains(QLatin1String("businesses")))
        m_fake->setTable(QStringLiteral("businesses"), {});
    else if (!refused.isEmpty())
        m_fake->refuse(refused, 403,
                       R"({"code":"42501","message":"permission denied for table sales","details":null,"hint":null})");
    QCoro::waitFor(m_client->signInWithPassword(QStringLiteral("someone@shop.test"), QStringLiteral("pw")));

    QSignalSpy changed(m_store, &AppStore::changed);
    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), error);
    QCOMPARE(changed.count(), 2); // at the start and on the failure
    // Nothing of the failed load reached the store.
    QCOMPARE(m_store->business().business_name, QStringLiteral("Ada Stores"));
    QCOMPARE(m_store->session().current_user->user_id, me);
    QCOMPARE(m_store->till().sales.size(), 2);
}

void tst_WorkspaceLoading::unreadableProfilesLeaveEmployeesNameless()
{
    m_fake->refuse(QStringLiteral("/rest/v1/profiles?select=*&user_id=in."), 500,
                   R"({"message":"boom"})");
    signInDirectly();
    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(m_store->session().owner_name, QStringLiteral("Ada Obi"));
    QCOMPARE(m_store->staff().employees.size(), 2);
    QCOMPARE(m_store->staff().employees.at(0).full_name, QString());
    QCOMPARE(m_store->staff().employees.at(0).email, QString());
    QCOMPARE(m_store->staff().employees.at(0).login_count, 2);
}

void tst_WorkspaceLoading::reloadPutsOwnerOnFirstBranch()
{
    signInDirectly();
    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    m_store->business().setActiveBranch(QStringLiteral("b2"));
    QCOMPARE(m_store->business().currentBranchId(), QStringLiteral("b2"));
    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(m_store->business().currentBranchId(), QStringLiteral("b1"));
}

void tst_WorkspaceLoading::newerOverlappingLoadWins()
{
    signInDirectly();
    // The first load's sales answer takes long; meanwhile the data changes and a second load runs.
    m_fake->setSlowTable(QStringLiteral("sales"), 600);
    QCoro::Task<void> first = m_store->workspace().loadWorkspace();
    QTRY_COMPARE(m_fake->requestsTo(QStringLiteral("/rest/v1/sales")).size(), 1);
    m_fake->setSlowTable(QStringLiteral("sales"), 0);

    QMap<QString, QJsonArray> changedShop = shop();
    QJsonObject renamed = business("biz", me, "Ada Stores Two");
    changedShop["businesses"] = {renamed};
    changedShop["sales"].removeLast();
    m_fake->setTables(changedShop);

    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(m_store->business().business_name, QStringLiteral("Ada Stores Two"));
    QCOMPARE(failureOf(std::move(first)), QString());

    // The older load finished last and was dropped: the newer one's rows, each once.
    QCOMPARE(m_store->business().business_name, QStringLiteral("Ada Stores Two"));
    QCOMPARE(m_store->till().sales.size(), 1);
    QCOMPARE(m_store->catalogue().products.size(), 3);
    QCOMPARE(m_store->business().branches.size(), 2);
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
        // One second apart: the list is in the order the sales were written.
        const QString at = QDateTime(QDate(2025, 1, 3), QTime(10, 0), Qt::UTC)
                               .addSecs(i)
                               .toString(Qt::ISODate);
        sales.append(row({{"id", QStringLiteral("sale-%1").arg(i)}, {"branch_id", "b1"},
                          {"payment_method", "Cash"}, {"created_at", at}}));
    }
    for (int i = saleCount - 1; i >= 0; --i) {
        for (int line = 0; line < (i % 3 == 0 ? 2 : 1); ++line) {
            items.append(row({{"id", QStringLiteral("item-%1-%2").arg(i, 5, 10, QLatin1Char('0')).arg(line)},
                              {"sale_id", QStringLiteral("sale-%1").arg(i)},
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
    QCoro::Task<void> first = m_store->workspace().loadWorkspace();
    QTRY_COMPARE(m_fake->requestsTo(QStringLiteral("/rest/v1/sale_items")).size(), 1);
    m_fake->setSlowTable(QStringLiteral("sale_items"), 0);
    QCOMPARE(failureOf(m_store->workspace().loadWorkspace()), QString());
    QCOMPARE(failureOf(std::move(first)), QString());

    const AppStore &s = *m_store;
    QCOMPARE(s.till().sales.size(), saleCount);
    for (int i = 0; i < saleCount; ++i) {
        const SaleTransaction &sale = s.till().sales.at(i);
        QCOMPARE(sale.id, QStringLiteral("sale-%1").arg(i));
        QCOMPARE(sale.lines.size(), i % 3 == 0 ? 2 : 1);
        QCOMPARE(sale.lines.first().product_name, QStringLiteral("P%1-0").arg(i));
        QCOMPARE(sale.lines.last().product_name,
                 QStringLiteral("P%1-%2").arg(i).arg(i % 3 == 0 ? 1 : 0));
        QCOMPARE(sale.total(), double(i * sale.lines.size()));
    }
    QCOMPARE(s.catalogue().products.size(), 3);
    QCOMPARE(s.customers().credit_payments.size(), 3);
    QCOMPARE(s.staff().employees.size(), 2);
}

void tst_WorkspaceLoading::loadFinishingAfterSignOutIsDropped()
{
    signInDirectly();
    m_fake->setSlowTable(QStringLiteral("sales"), 400);
    QCoro::Task<void> load = m_store->workspace().loadWorkspace();
    QTRY_COMPARE(m_fake->requestsTo(QStringLiteral("/rest/v1/sales")).size(), 1);
    QCOMPARE(failureOf(m_store->session().signOut()), QString());
    QCOMPARE(failureOf(std::move(load)), QString());
    QVERIFY(!m_store->session().current_user);
    QVERIFY(!m_store->business().business_id);
    QVERIFY(m_store->catalogue().products.isEmpty());
}

void tst_WorkspaceLoading::loadWithoutSessionClearsStore()
{
    AppStore &store = *m_store;
    store.business().business_name = QStringLiteral("Old");
    store.session().current_user = SessionUser{me, QStringLiteral("Ada"), UserRole::owner, QString()};
    QSignalSpy changed(m_store, &AppStore::changed);
    QCOMPARE(failureOf(store.workspace().loadWorkspace()), QString());
    QVERIFY(store.business().business_name.isEmpty());
    QVERIFY(!store.session().current_user);
    QCOMPARE(changed.count(), 1);
}

QTEST_GUILESS_MAIN(tst_WorkspaceLoading)
#include "tst_workspace_loading.moc"
