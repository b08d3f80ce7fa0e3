// The audit writer: when it records nothing, and that its entry reaches the backend behind the
// write of the change it describes.

#include "StoreTestBed.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace ledgora;
using namespace storetest;
using namespace std::chrono_literals;

class tst_AuditTrail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void auditNeedsBranchBusinessAndSession();
    void entryFollowsTheChangeItDescribes();

private:
    std::unique_ptr<StoreTestBed> m_bed;
};

void tst_AuditTrail::init()
{
    m_bed = std::make_unique<StoreTestBed>();
}

void tst_AuditTrail::cleanup()
{
    m_bed.reset();
}

void tst_AuditTrail::auditNeedsBranchBusinessAndSession()
{
    AppStore &store = m_bed->store;
    QSignalSpy changed(&store, &AppStore::changed);
    store.session().current_user = SessionUser{me, QStringLiteral("Ada"), UserRole::owner, QString()};

    // No branch yet: nothing is recorded, locally or in the backend.
    store.business().business_id = QStringLiteral("biz");
    store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Rice"));
    QVERIFY(store.auditTrail().audit_logs.isEmpty());

    // A branch and a business, but no signed-in session in the client.
    store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Ikeja"), QString()}};
    store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Rice"));
    QVERIFY(store.auditTrail().audit_logs.isEmpty());
    QCOMPARE(changed.count(), 0);
    QVERIFY(store.writes().isIdle());
}

void tst_AuditTrail::entryFollowsTheChangeItDescribes()
{
    AppStore &store = m_bed->store;
    m_bed->signInAndLoad();
    store.business().setActiveBranch(QStringLiteral("b2"));
    m_bed->fake.setSlowTable(QStringLiteral("products"), 200);
    m_bed->fake.clearRequests();

    BackendClient &client = store.client();
    store.guard(AppStore::Write([&client] {
        return client.insert(QStringLiteral("products"), row({{"id", "p9"}, {"branch_id", "b2"}}));
    }));
    store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Soap x 3"));

    // Recorded locally at once, with the signed-in user's name and the current branch.
    const AuditRecord &local = store.auditTrail().audit_logs.last();
    QCOMPARE(local.action, QStringLiteral("Product added"));
    QCOMPARE(local.actor_name, QStringLiteral("Ada Obi"));
    QCOMPARE(local.branch_id, QStringLiteral("b2"));
    QCOMPARE(store.auditTrail().branchAudit().size(), 1);

    QVERIFY(QCoro::waitFor(store.writes().drain(10s)));
    QStringList posts;
    for (const RecordedRequest &request : m_bed->fake.requests()) {
        if (request.method == QLatin1String("POST"))
            posts.append(request.path);
    }
    QCOMPARE(posts, (QStringList{"/rest/v1/products", "/rest/v1/audit_logs"}));
    const QJsonObject sent = m_bed->fake.table(QStringLiteral("audit_logs")).last().toObject();
    QCOMPARE(sent.value("id").toString(), local.id);
    QCOMPARE(sent.value("business_id").toString(), QStringLiteral("biz"));
    QCOMPARE(sent.value("branch_id").toString(), QStringLiteral("b2"));
    QCOMPARE(sent.value("actor_user_id").toString(), me);
    QCOMPARE(sent.value("actor_name").toString(), QStringLiteral("Ada Obi"));
    QCOMPARE(sent.value("details").toString(), QStringLiteral("Soap x 3"));
    QVERIFY(!sent.contains("created_at"));
}

QTEST_GUILESS_MAIN(tst_AuditTrail)
#include "tst_audit_trail.moc"
