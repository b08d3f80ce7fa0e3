// The till's checkout once checkout_sale has stored the sale: whatever fails afterwards, the
// cashier is told the sale is completed, never invited to sell the same goods again.
#include "ClientTestSupport.h"
#include "FakeBackend.h"
#include "LogCapture.h"

#include "core/store/AppStore.h"

#include <QTest>

using namespace ledgora;

class tst_TillStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedSaleIsCompletedWhenTheRefreshFails();
    void saleNotStoredIsAFailure();
};

namespace {

void fillStore(AppStore &store)
{
    store.business().business_id = QStringLiteral("biz");
    store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), {}}};
    store.business().active_branch_id = QStringLiteral("b1");
    store.session().current_user = SessionUser{QStringLiteral("u1"), QStringLiteral("Cleo"),
                                               UserRole::cashier, QStringLiteral("b1")};
    Product rice;
    rice.id = QStringLiteral("p-rice");
    rice.branch_id = QStringLiteral("b1");
    rice.name = QStringLiteral("Rice 5kg");
    rice.selling_price = 4500;
    rice.cost_price = 4000;
    rice.quantity = 3;
    store.catalogue().products = {rice};
}

} // namespace

void tst_TillStore::storedSaleIsCompletedWhenTheRefreshFails()
{
    int checkouts = 0; // before the server, which answers from a thread until it goes
    FakeBackend server;
    server.setHandler([&checkouts](const RecordedRequest &request) {
        if (request.path == QLatin1String("/rest/v1/rpc/checkout_sale")) {
            ++checkouts;
            return ScriptedResponse::json(200, R"("5b0b3c1e-0000-4000-8000-00000000abcd")");
        }
        // Everything after the sale fails: the watermark, the reload.
        return ScriptedResponse::json(500, R"({"message":"database is restarting"})");
    });
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600));
    AppStore store(*client);
    fillStore(store);
    LogCapture log;

    const auto sold = run(store.till().checkoutCart({SalesCart::Entry{QStringLiteral("p-rice"), 2}},
                                                    QStringLiteral("Cash"), {}, {}));
    QVERIFY(!sold.error);
    QVERIFY2(sold.value && sold.value->has_value(), "a stored sale must be reported as completed");
    const SaleTransaction &sale = **sold.value;
    QCOMPARE(sale.id, QStringLiteral("5b0b3c1e-0000-4000-8000-00000000abcd"));
    QCOMPARE(sale.total(), 9000.0);
    QCOMPARE(sale.lines.size(), 1);
    QCOMPARE(checkouts, 1);
    QVERIFY(!log.lines().filter(QStringLiteral("refresh after a stored sale failed")).isEmpty());
    QVERIFY(log.lines().filter(QStringLiteral("checkout failed")).isEmpty());
}

void tst_TillStore::saleNotStoredIsAFailure()
{
    FakeBackend server;
    server.setHandler([](const RecordedRequest &) {
        return ScriptedResponse::json(
            400, R"({"code":"P0001","message":"insufficient stock for Rice 5kg","details":null,"hint":null})");
    });
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600));
    AppStore store(*client);
    fillStore(store);
    LogCapture log;
    const auto sold = run(store.till().checkoutCart({SalesCart::Entry{QStringLiteral("p-rice"), 2}},
                                                    QStringLiteral("Cash"), {}, {}));
    QVERIFY(sold.value && !sold.value->has_value());
    QVERIFY(!log.lines().filter(QStringLiteral("checkout failed")).isEmpty());
}

QTEST_GUILESS_MAIN(tst_TillStore)
#include "tst_till_store.moc"
