// The business part of the store: the branch the dashboard works on, and its change.

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace ledgora;

namespace {

BranchRecord branch(const QString &id, const QString &name)
{
    return BranchRecord{id, name, QString()};
}

SessionUser user(UserRole role, const QString &branchId = QString())
{
    return SessionUser{QStringLiteral("u1"), QStringLiteral("Ada"), role, branchId};
}

} // namespace

class tst_BusinessStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void currentBranch_data();
    void currentBranch();
    void setActiveBranch_data();
    void setActiveBranch();

private:
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<AppStore> m_store;
};

void tst_BusinessStore::init()
{
    // Nothing listens on port 9 of this machine; no test here reaches the network.
    m_client = std::make_unique<BackendClient>(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                               QStringLiteral("test-key"),
                                               std::make_unique<MemorySessionStorage>());
    m_store = std::make_unique<AppStore>(*m_client);
}

void tst_BusinessStore::cleanup()
{
    m_store.reset();
    m_client.reset();
}

void tst_BusinessStore::currentBranch_data()
{
    QTest::addColumn<QList<BranchRecord>>("branches");
    QTest::addColumn<std::optional<QString>>("active");
    QTest::addColumn<QString>("currentId");
    QTest::addColumn<QString>("name");

    const QList<BranchRecord> two{branch("b1", "Ikeja"), branch("b2", "Lekki")};
    QTest::newRow("no branches, none active")
        << QList<BranchRecord>{} << std::optional<QString>() << QString() << "Main Branch";
    QTest::newRow("first branch by default") << two << std::optional<QString>() << "b1" << "Ikeja";
    QTest::newRow("active branch") << two << std::optional<QString>("b2") << "b2" << "Lekki";
    QTest::newRow("present but empty does not fall back")
        << two << std::optional<QString>(QString()) << QString() << "Main Branch";
    QTest::newRow("unknown active branch")
        << two << std::optional<QString>("gone") << "gone" << "Main Branch";
}

void tst_BusinessStore::currentBranch()
{
    QFETCH(QList<BranchRecord>, branches);
    QFETCH(std::optional<QString>, active);
    QFETCH(QString, currentId);
    QFETCH(QString, name);

    AppStore &store = *m_store;
    store.business().branches = branches;
    store.business().active_branch_id = active;
    // One record per branch id in play, plus one without a branch.
    for (const QString &id : {QStringLiteral("b1"), QStringLiteral("b2"), QString()}) {
        store.catalogue().products.append(Product{QStringLiteral("p-") + id, id});
        store.customers().customers.append(PersonRecord{QStringLiteral("c-") + id, id});
        store.till().sales.append(SaleTransaction{QStringLiteral("s-") + id, id});
    }

    QCOMPARE(store.business().currentBranchId(), currentId);
    QCOMPARE(store.business().branchName(), name);
    const QList<Product> products = store.catalogue().branchProducts();
    const QList<PersonRecord> customers = store.customers().branchCustomers();
    const bool known = currentId.isEmpty() || currentId == QLatin1String("b1")
                       || currentId == QLatin1String("b2");
    QCOMPARE(products.size(), known ? 1 : 0);
    QCOMPARE(customers.size(), known ? 1 : 0);
    for (const Product &product : products)
        QCOMPARE(product.branch_id, currentId);
    QVERIFY(store.catalogue().branchSuppliers().isEmpty());
}

void tst_BusinessStore::setActiveBranch_data()
{
    QTest::addColumn<std::optional<SessionUser>>("signedIn");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("moves");

    QTest::newRow("owner to a branch") << std::optional(user(UserRole::owner)) << "b2" << true;
    QTest::newRow("owner to an unknown id") << std::optional(user(UserRole::owner)) << "b9" << false;
    QTest::newRow("owner to the empty id") << std::optional(user(UserRole::owner)) << "" << false;
    QTest::newRow("manager") << std::optional(user(UserRole::manager, "b1")) << "b2" << false;
    QTest::newRow("cashier") << std::optional(user(UserRole::cashier, "b1")) << "b2" << false;
    QTest::newRow("signed out") << std::optional<SessionUser>() << "b2" << false;
}

void tst_BusinessStore::setActiveBranch()
{
    QFETCH(std::optional<SessionUser>, signedIn);
    QFETCH(QString, target);
    QFETCH(bool, moves);

    AppStore &store = *m_store;
    store.business().branches = {branch("b1", "Ikeja"), branch("b2", "Lekki")};
    store.session().current_user = signedIn;
    store.business().active_branch_id = QStringLiteral("b1");
    QSignalSpy changed(&store, &AppStore::changed);

    store.business().setActiveBranch(target);

    QCOMPARE(store.business().currentBranchId(), moves ? target : QStringLiteral("b1"));
    QCOMPARE(changed.count(), moves ? 1 : 0);
}

QTEST_GUILESS_MAIN(tst_BusinessStore)
#include "tst_business_store.moc"
