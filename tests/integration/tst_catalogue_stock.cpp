// Products and stock receipts against the local stack: the audit entries of product changes as the
// backend stores them, a receipt at one till while another sells, a correction the backend refuses
// because the units were sold meanwhile, and a deleted product that still shows in History.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (the
// superuser URL), as `scripts/local-backend env` prints them.

#include "TillSales.h"
#include "LogCapture.h"
#include "StoreSession.h"
#include "TestAccounts.h"
#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/history/HistorySection.h"
#include "ui/navigation/AppNavigator.h"

#include <QApplication>
#include <QTest>

#include <chrono>

using namespace ledgora;
using namespace std::chrono_literals;

namespace {

// Shared by the owner and cashier accounts, so signedIn takes only an address.
const QString password = QStringLiteral("Stock-pass-2025");

// What a test needs to know about the shop it created. Each test makes its own, so stock levels,
// receipts and audit entries never mix between tests.
struct Shop
{
    QString ownerEmail;
    QString businessId;
    QString branchId;
    QString cashierEmail;
};

// The dashboard around History, as far as History needs one.
class HistoryContext : public DashboardContext
{
public:
    // Keeps only a reference, so the store has to outlive this context.
    explicit HistoryContext(AppStore &store)
        : m_store(store)
    {
    }
    AppStore &store() const override { return m_store; }
    // The interface asks for a mutable navigator from a const method. The cast is valid because
    // the test creates the context as a non-const object.
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    QWidget *page() override { return &window; }
    bool isShown() const override { return true; }
    // The owner's sections, matching the owner's store that the test passes in.
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::owner); }
    QString homeSection() const override { return DashboardSections::overview; }
    QString currentSection() const override { return DashboardSections::history; }
    // Navigation, messages and actions do nothing here, so the section under test can call them
    // without a real dashboard behind it.
    void goToSection(const QString &) override {}
    void showSectionDirectly(const QString &) override {}
    // There are no sibling sections, so each lookup gives null.
    DashboardSection *section(const QString &) override { return nullptr; }
    void showMessage(const QString &) override {}
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    AppNavigator screens;
    // A real widget, which is why this test needs a full QApplication.
    QWidget window;

private:
    AppStore &m_store;
};

} // namespace

// The tests follow one pattern: change something through a store, check its memory at once, drain
// the queued writes, then read the database directly. Two sessions stand for two tills, each with
// the stock it loaded when it signed in, and the interesting cases come from the difference
// between that memory and the backend.
class tst_CatalogueStock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void productChangesWriteTheirAuditEntries();
    void receiptWhileAnotherTillSells();
    void correctionBelowZeroIsRefused();
    void deletedProductStaysInHistory();
    void countAppliedWhileAnotherTillSells();

private:
    Shop createShop(const QString &prefix);
    QString createAccount(const QString &email, const QJsonObject &metadata);
    std::unique_ptr<StoreSession> signedIn(const QString &email);
    // A supplier and a product added through the store, written before it returns.
    Product stockedProduct(StoreSession &session, const QString &name, double cost, double price, int stock);
    // Must be called before the database is compared with changes made through the store, because
    // those are written in the background.
    void drain(StoreSession &session);
    int stockOf(const QString &productId) const;

    QUrl m_url;
    QString m_key;
    std::unique_ptr<TestDatabase> m_db;
};

void tst_CatalogueStock::initTestCase()
{
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    // All three settings are checked before anything connects, and failing here keeps the tests
    // from running.
    if (url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be "
              "set: start the local stack (scripts/local-backend start) and export what "
              "`scripts/local-backend env` prints.");
    m_url = QUrl(url);
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
}

QString tst_CatalogueStock::createAccount(const QString &email, const QJsonObject &metadata)
{
    return createConfirmedAccount(*m_db, m_url, m_key, email, password, metadata);
}

// Signs up an owner, looks up the business and branch that come with the account, and then adds a
// cashier to that same branch, so both tills work on the same product rows.
Shop tst_CatalogueStock::createShop(const QString &prefix)
{
    // One random tag serves both addresses, which keeps them new on each run and shows in the
    // database which accounts belong together.
    const QString tag = prefix + QLatin1Char('-') + newUuid().left(8);
    Shop shop;
    shop.ownerEmail = tag + QStringLiteral("-owner@example.test");
    const QString ownerId = createAccount(shop.ownerEmail,
                                          QJsonObject{{"account_type", "owner"},
                                                      {"full_name", "Stock Owner"},
                                                      {"business_name", "Stock Stores"},
                                                      {"business_type", "Supermarket / Grocery"},
                                                      {"branch_name", "Front"},
                                                      {"currency_code", "NGN"},
                                                      {"currency_symbol", "₦"}});
    shop.businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                                  {ownerId});
    // The shop has just the one branch from sign-up, so the business id is enough to find it.
    shop.branchId = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                                {shop.businessId});
    shop.cashierEmail = tag + QStringLiteral("-cashier@example.test");
    const QString cashierId = createAccount(shop.cashierEmail, QJsonObject{{"account_type", "employee"},
                                                                           {"full_name", "Chidi Cashier"}});
    // The cashier's metadata names no business; this row gives them one and must be written before
    // they sign in.
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                              "values ($1, $2, $3, 'cashier', true)"),
               {shop.businessId, cashierId, shop.branchId});
    return shop;
}

// When this is called matters: the new store sees the backend as it is at sign-in, and the race
// tests depend on one till having loaded before the other sells.
std::unique_ptr<StoreSession> tst_CatalogueStock::signedIn(const QString &email)
{
    auto session = std::make_unique<StoreSession>(m_url, m_key);
    if (!QCoro::waitFor(session->store.session().signIn(email, password)))
        qWarning() << "sign-in failed:" << session->store.session().last_auth_error.value_or(QString());
    return session;
}

// Blocks until the queued writes have gone out, for 20 seconds at most; running out of time fails
// the check.
void tst_CatalogueStock::drain(StoreSession &session)
{
    QVERIFY(QCoro::waitFor(session.store.writes().drain(20s)));
}

// Reads the backend's figure, which in several tests differs on purpose from the quantity a till
// holds in memory.
int tst_CatalogueStock::stockOf(const QString &productId) const
{
    return m_db->value(QStringLiteral("select quantity::text from public.products where id = $1"), {productId}).toInt();
}

Product tst_CatalogueStock::stockedProduct(StoreSession &session, const QString &name, double cost, double price,
                                           int stock)
{
    CatalogueStore &catalogue = session.store.catalogue();
    // A second product in the same shop reuses the first supplier, so the count test's Rice and
    // Beans share one.
    if (catalogue.branchSuppliers().isEmpty())
        catalogue.addSupplier(QStringLiteral("Dangote Ltd"), QStringLiteral("0803"));
    // A new product starts without stock. The quantity arrives as a receipt below, so a product
    // stocked this way also has a purchase row, which later checks rely on.
    catalogue.addProduct(name, QString(), QString(), catalogue.branchSuppliers().first(), cost, price, std::nullopt);
    const Product added = catalogue.products.last();
    if (stock > 0)
        catalogue.addPurchase(added, stock, cost);
    // Waits here so that a second till signing in afterwards loads the product and its stock.
    drain(session);
    // Looked up again because the copy in added was taken before the receipt and still has the old
    // quantity.
    return *catalogue.productById(added.id);
}

void tst_CatalogueStock::productChangesWriteTheirAuditEntries()
{
    const Shop shop = createShop(QStringLiteral("audit"));
    auto owner = signedIn(shop.ownerEmail);
    CatalogueStore &catalogue = owner->store.catalogue();
    catalogue.addSupplier(QStringLiteral("Dangote Ltd"), QString());
    const PersonRecord dangote = catalogue.branchSuppliers().first();
    catalogue.addProduct(QStringLiteral("Rice 50kg"), QStringLiteral("RC-50"), QStringLiteral("6001"), dangote, 1500,
                         2000, QStringLiteral("/home/ada/rice.png"));
    const Product rice = catalogue.products.last();
    // Only the cost changes, from 1500 to 1600, so the edit's "Before" and "After" texts must
    // differ in that one figure.
    catalogue.updateProduct(rice, QStringLiteral("Rice 50kg"), QStringLiteral("RC-50"), QStringLiteral("6001"), dangote,
                            1600, 2000, QStringLiteral("/home/ada/rice.png"));
    catalogue.addProduct(QStringLiteral("Salt"), QString(), QString(), dangote, 0.1, 12.5, std::nullopt);
    // The last product is Salt, added just above. Its row disappears, but its two audit entries
    // must remain.
    catalogue.deleteProduct(catalogue.products.last());
    drain(*owner);

    const QList<QStringList> entries = m_db->query(
        QStringLiteral("select action, details, actor_name, branch_id::text from public.audit_logs "
                       "where business_id = $1 order by created_at, id"),
        {shop.businessId});
    // Four entries for five changes: adding the supplier is not among them. The audit text shows
    // amounts with a decimal, as in 1500.0, while the product columns read below give plain 1600.
    // Salt has no SKU, which leaves two spaces after the word.
    const QList<QStringList> expected{
        {"Product created", "Rice 50kg \u2022 Supplier: Dangote Ltd", "Stock Owner", shop.branchId},
        {"Product edited",
         "Before: Rice 50kg; SKU RC-50; cost 1500.0; price 2000.0; supplier Dangote Ltd | "
         "After: Rice 50kg; SKU RC-50; cost 1600.0; price 2000.0; supplier Dangote Ltd",
         "Stock Owner", shop.branchId},
        {"Product created", "Salt \u2022 Supplier: Dangote Ltd", "Stock Owner", shop.branchId},
        {"Product deleted", "Salt \u2022 SKU  \u2022 Stock 0", "Stock Owner", shop.branchId},
    };
    // Entries of one transaction each: their order by time is the order they were written.
    QCOMPARE(entries.size(), expected.size());
    // With equal sizes and four different expected rows, finding each one proves that the sets
    // match, whatever order the query returned.
    for (const QStringList &row : expected)
        QVERIFY2(entries.contains(row), qPrintable(row.join(QStringLiteral(" | "))));

    const QList<QStringList> products = m_db->query(
        QStringLiteral("select name, sku, barcode, cost_price::text, selling_price::text, quantity::text, photo_url, "
                       "supplier_id::text from public.products where business_id = $1"),
        {shop.businessId});
    // Only Rice is left, at the edited cost. Its quantity is 0 because no receipt was entered.
    QCOMPARE(products, (QList<QStringList>{{"Rice 50kg", "RC-50", "6001", "1600", "2000", "0", "/home/ada/rice.png",
                                            dangote.id}}));

    // After a restart the same products and history come back from the backend.
    auto again = signedIn(shop.ownerEmail);
    // This store made none of the changes itself, so what it holds was loaded from the backend at
    // sign-in.
    QCOMPARE(again->store.catalogue().products.size(), 1);
    QCOMPARE(again->store.catalogue().products.first().supplier_name, QStringLiteral("Dangote Ltd"));
    QCOMPARE(again->store.auditTrail().audit_logs.size(), 4);
}

// Shows that a receipt is sent as an amount to add and not as a new total, so sales made meanwhile
// at another till are kept.
void tst_CatalogueStock::receiptWhileAnotherTillSells()
{
    const Shop shop = createShop(QStringLiteral("race"));
    auto owner = signedIn(shop.ownerEmail);
    const Product rice = stockedProduct(*owner, QStringLiteral("Rice"), 3.0, 5.0, 10);
    QCOMPARE(stockOf(rice.id), 10);

    // The cashier's till sells 3 after the owner's till loaded the stock of 10.
    auto cashier = signedIn(shop.cashierEmail);
    // The backend drops to 7, while the owner's store, which has not reloaded, still holds 10.
    QVERIFY(sellAndSend(cashier->store, {SalesCart::Entry{rice.id, 3}}, QStringLiteral("Cash"),
                                                              {}, {}));
    QCOMPARE(stockOf(rice.id), 7);

    // The owner, still seeing 10, receives 6 at a new cost: memory says 16, the backend adds 6 to
    // the 7 it holds.
    owner->store.catalogue().addPurchase(*owner->store.catalogue().productById(rice.id), 6, 3.5);
    // Memory changes at once, before anything is sent: 10 + 6 = 16.
    QCOMPARE(owner->store.catalogue().productById(rice.id)->quantity, 16);
    drain(*owner);
    // 10 + 6 - 3 = 13. Had the till's total of 16 been written, the cashier's sale would have been
    // lost.
    QCOMPARE(stockOf(rice.id), 10 + 6 - 3);

    // Both at once: a receipt and a sale racing for the product row.
    const int before = stockOf(rice.id);
    // The receipt is only queued here, so its write can overlap the sale on the next line.
    // Starting from 13, the result is 13 + 4 - 2 = 15 in either order.
    owner->store.catalogue().addPurchase(*owner->store.catalogue().productById(rice.id), 4, 3.5);
    QVERIFY(sellAndSend(cashier->store, {SalesCart::Entry{rice.id, 2}}, QStringLiteral("Cash")));
    drain(*owner);
    QCOMPARE(stockOf(rice.id), before + 4 - 2);

    const QList<QStringList> receipts = m_db->query(
        QStringLiteral("select quantity::text, unit_cost::text, product_name, supplier_name from public.purchases "
                       "where product_id = $1 order by created_at"),
        {rice.id});
    // Sales leave the receipts alone: each keeps the quantity and cost it was entered with, the
    // first being the opening stock from stockedProduct.
    QCOMPARE(receipts, (QList<QStringList>{{"10", "3", "Rice", "Dangote Ltd"},
                                           {"6", "3.5", "Rice", "Dangote Ltd"},
                                           {"4", "3.5", "Rice", "Dangote Ltd"}}));
    // The product's cost follows the latest receipt, so 3 has become 3.5.
    QCOMPARE(m_db->value(QStringLiteral("select cost_price::text from public.products where id = $1"), {rice.id}),
             QStringLiteral("3.5"));
    // The first entry is the opening stock of 10, so the second is the receipt of 6. QList::value
    // gives an empty list when there is no such row, which makes the comparison below fail without
    // an out-of-range access.
    const QStringList received = m_db->query(QStringLiteral("select details from public.audit_logs where business_id = $1 "
                                                            "and action = 'Stock received' order by created_at"),
                                             {shop.businessId})
                                     .value(1);
    QCOMPARE(received, QStringList{QStringLiteral("Rice +6 from Dangote Ltd at 3.5 each")});
}

void tst_CatalogueStock::correctionBelowZeroIsRefused()
{
    const Shop shop = createShop(QStringLiteral("refuse"));
    auto owner = signedIn(shop.ownerEmail);
    const Product rice = stockedProduct(*owner, QStringLiteral("Rice"), 3.0, 5.0, 10);
    // A copy of the opening receipt of 10, taken before the other till sells.
    const PurchaseRecord receipt = *owner->store.catalogue().latestPurchaseFor(rice.id);

    // Another till sells 8; the owner's till still shows 10 and corrects the receipt of 10 to 4,
    // which its memory allows (10 - 6) but the backend's 2 units do not.
    auto cashier = signedIn(shop.cashierEmail);
    QVERIFY(sellAndSend(cashier->store, {SalesCart::Entry{rice.id, 8}}, QStringLiteral("Cash"),
                                                              {}, {}));
    // Started before the correction so that it catches the failure message logged while the writes
    // drain.
    LogCapture log;
    // Lowering the receipt from 10 to 4 takes 6 units away, and the cost goes from 3 to 9. The
    // till computes 10 - 6 = 4 and accepts it; the backend would reach 2 - 6 = -4 and refuses.
    owner->store.catalogue().updatePurchase(receipt, *owner->store.catalogue().productById(rice.id), 4, 9);
    QCOMPARE(owner->store.catalogue().productById(rice.id)->quantity, 4);
    drain(*owner);

    // Nothing changed in the backend: stock, cost and receipt as they were.
    QCOMPARE(stockOf(rice.id), 2);
    // The new cost of 9 must not appear either: the correction is refused as a whole, not just its
    // quantity.
    QCOMPARE(m_db->query(QStringLiteral("select quantity::text, unit_cost::text from public.purchases where id = $1"),
                         {receipt.id}),
             (QList<QStringList>{{"10", "3"}}));
    QCOMPARE(m_db->value(QStringLiteral("select cost_price::text from public.products where id = $1"), {rice.id}),
             QStringLiteral("3"));
    QVERIFY(!log.matching(QStringLiteral("Ledgora Supabase write failed: ")).isEmpty());
    // No history entry claims the refused correction, in the backend or on screen.
    const QString editsStored = QStringLiteral("select details from public.audit_logs where business_id = $1 "
                                               "and action = 'Stock receipt edited'");
    QCOMPARE(m_db->query(editsStored, {shop.businessId}), QList<QStringList>{});
    // Reads the store's entries anew on each call, so the same helper serves after the refusal and
    // again after the accepted correction.
    const auto editsShown = [&owner] {
        QStringList details;
        for (const AuditRecord &entry : owner->store.auditTrail().branchAudit()) {
            if (entry.action == QLatin1String("Stock receipt edited"))
                details.append(entry.details);
        }
        return details;
    };
    // The refused edit must be gone from the till's own list as well, not just absent from the
    // database.
    QCOMPARE(editsShown(), QStringList{});
    // The refusal reloaded the workspace: the owner's till shows the backend's state again.
    QCOMPARE(owner->store.catalogue().productById(rice.id)->quantity, 2);
    // The receipt on screen is back at 10, which the next correction starts from.
    QCOMPARE(owner->store.catalogue().latestPurchaseFor(rice.id)->quantity, 10);

    // A correction the stock allows goes through: 10 -> 9 takes one unit, and is written once.
    owner->store.catalogue().updatePurchase(*owner->store.catalogue().latestPurchaseFor(rice.id),
                                            *owner->store.catalogue().productById(rice.id), 9, 3);
    // The correction above looks up the receipt and product again instead of using the earlier
    // copies, since the workspace has been reloaded since those were taken.
    drain(*owner);
    // 10 to 9 takes one unit, and 2 - 1 = 1 is not below zero, so the backend accepts it.
    QCOMPARE(stockOf(rice.id), 1);
    // A single entry proves both that the accepted edit was logged once and that the refused one
    // never appeared later. The cost is unchanged but still part of the text.
    QCOMPARE(m_db->query(editsStored, {shop.businessId}), (QList<QStringList>{{"Rice: 10 -> 9 at 3.0 each"}}));
    QCOMPARE(editsShown(), QStringList{QStringLiteral("Rice: 10 -> 9 at 3.0 each")});
}

void tst_CatalogueStock::deletedProductStaysInHistory()
{
    const Shop shop = createShop(QStringLiteral("deleted"));
    auto owner = signedIn(shop.ownerEmail);
    const Product rice = stockedProduct(*owner, QStringLiteral("Basmati Rice"), 3.0, 5.0, 10);
    auto cashier = signedIn(shop.cashierEmail);
    // Two units at 5.0 make the sale of 10.0 that History must still show at the end.
    QVERIFY(sellAndSend(cashier->store, {SalesCart::Entry{rice.id, 2}}, QStringLiteral("Cash"),
                                                              {}, {}));

    // Deleted while 8 units are still in stock and both a sale and a receipt refer to it, so the
    // test covers more than an unused product.
    owner->store.catalogue().deleteProduct(*owner->store.catalogue().productById(rice.id));
    drain(*owner);
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.products where id = $1"), {rice.id}),
             QStringLiteral("0"));

    // A fresh start: the sale line and the receipt are still there, with the product's name.
    auto again = signedIn(shop.ownerEmail);
    const AppStore &store = again->store;
    QVERIFY(!store.catalogue().productById(rice.id));
    QCOMPARE(store.catalogue().purchases.size(), 1);
    // The name is stored with the receipt, so it can be read although the product it came from is
    // gone.
    QCOMPARE(store.catalogue().purchases.first().product_name, QStringLiteral("Basmati Rice"));
    // The receipt's link is gone (a null id reads as the text "null", as every id column does).
    QCOMPARE(store.catalogue().purchases.first().product_id, QStringLiteral("null"));

    // Declared before the section that uses it, so it is destroyed after it.
    HistoryContext context(again->store);
    HistorySection history(context);
    const QList<SaleTransaction> shown = history.filteredHistorySales();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().lines.size(), 1);
    QCOMPARE(shown.first().lines.first().product_name, QStringLiteral("Basmati Rice"));
    // 2 * 5.0, taken from the sale's own lines, since there is no product left to look a price up
    // from.
    QCOMPARE(shown.first().total(), 10.0);
    SaleRowsModel *model = history.model();
    QCOMPARE(model->rowCount(), 1);
    const QModelIndex saleRow = model->index(0, 0);
    // The sale opens onto its one line (and, below it, its receipt row and the owner's offer to
    // take it back: a line outlives its product).
    QVERIFY(model->hasReceiptRow() && model->returnsAllowed());
    // One product line, the receipt row and the return row. The line is at index 0 and the return
    // row at index 2, which the next two checks use.
    QCOMPARE(model->rowCount(saleRow), 3);
    QVERIFY(model->index(2, 0, saleRow).data(SaleRowsModel::ReturnActionRowRole).toBool());
    QVERIFY2(model->index(0, 0, saleRow).data().toString().contains(QStringLiteral("Basmati Rice")),
             qPrintable(model->index(0, 0, saleRow).data().toString()));
}

// A stock count: counted while the cashier's till sells, applied while it sells again. Neither sale
// shows as missing, and the stock ends at what was counted less what was sold since.
void tst_CatalogueStock::countAppliedWhileAnotherTillSells()
{
    const Shop shop = createShop(QStringLiteral("count"));
    auto owner = signedIn(shop.ownerEmail);
    // Stocked at a cost of 3.0, which is what prices the missing units below.
    const Product rice = stockedProduct(*owner, QStringLiteral("Rice"), 3.0, 5.0, 20);
    const Product beans = stockedProduct(*owner, QStringLiteral("Beans"), 2.0, 4.0, 10);
    // Signed in after both products are written, so the cashier's till knows them when it sells.
    auto cashier = signedIn(shop.cashierEmail);

    StockCountStore &counts = owner->store.stockCounts();
    const StockCount count = QCoro::waitFor(counts.startCount(QStringLiteral("all")));
    QCOMPARE(count.status, QStringLiteral("open"));
    // The open count can be found again from the backend, with the same id that startCount gave.
    QCOMPARE(QCoro::waitFor(counts.openCount())->id, count.id);
    // Returns the quantity expected at the moment of counting, here 20 against the 18 counted.
    // Fixing it then lets later sales be told apart from missing units.
    QCOMPARE(QCoro::waitFor(counts.countProduct(count.id, rice.id, 18)), 20);
    // Counted exactly as expected, so Beans must pass through the whole count without an
    // adjustment.
    QCOMPARE(QCoro::waitFor(counts.countProduct(count.id, beans.id, 10)), 10);

    // Sold after the counting and before the review, so these 3 units belong in sold_since and not
    // in the difference.
    QVERIFY(sellAndSend(cashier->store, {SalesCart::Entry{rice.id, 3}}, QStringLiteral("Cash")));
    const QList<StockCountLine> lines = QCoro::waitFor(counts.review(count.id));
    QCOMPARE(lines.size(), 2);
    // The order of the lines is not assumed: with two of them, Rice is the first or else the
    // second.
    const StockCountLine &riceLine = lines.at(lines.at(0).product_id == rice.id ? 0 : 1);
    QCOMPARE(riceLine.expected_quantity, 20);
    // 18 - 20 = -2, unaffected by the 3 sold since.
    QCOMPARE(riceLine.difference, -2);
    QCOMPARE(riceLine.sold_since, 3);
    // The 18 counted less the 3 sold since gives 15.
    QCOMPARE(riceLine.new_quantity, 15);
    // -2 units at a cost of 3.0; the sign stays negative for a shortage.
    QCOMPARE(riceLine.value, -6.0);

    // The apply and another sale at once.
    auto applying = counts.apply(count.id, QStringLiteral("theft"), {});
    // The apply has been started but not awaited, so this sale can reach the backend before or
    // after it. The final stock must be the same in both cases.
    QVERIFY(sellAndSend(cashier->store, {SalesCart::Entry{rice.id, 1}}, QStringLiteral("Cash")));
    const StockCountResult result = QCoro::waitFor(std::move(applying));
    // Only Rice is adjusted, because Beans had no difference.
    QCOMPARE(result.adjusted, 1);
    // The same 2 * 3.0 as in the review, but given here as a positive loss.
    QCOMPARE(result.loss_value, 6.0);
    // 20 - 2 missing - 3 sold before the review - 1 sold during the apply = 14.
    QCOMPARE(stockOf(rice.id), 20 - 2 - 3 - 1);
    QCOMPARE(stockOf(beans.id), 10);
    QCOMPARE(m_db->query(QStringLiteral("select product_name, quantity_before::text, quantity_after::text, reason "
                                        "from public.stock_adjustments where count_id = $1"),
                         {count.id}).size(),
             1);
    // One entry stands for the whole count, although it covered two products.
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.audit_logs "
                                        "where business_id = $1 and action = 'Stock counted'"),
                         {shop.businessId}),
             QStringLiteral("1"));
    // Applying closes the count, so there is no open one left to find.
    QVERIFY(!QCoro::waitFor(counts.openCount()));

    const QDateTime now = QDateTime::currentDateTime();
    // A day on either side of now is wide enough that a small difference between this machine's
    // clock and the database's cannot hide the adjustment.
    const QList<StockAdjustment> adjustments = QCoro::waitFor(counts.adjustments(now.addDays(-1), now.addDays(1)));
    QCOMPARE(adjustments.size(), 1);
    QCOMPARE(adjustments.first().product_name, QStringLiteral("Rice"));
    // Still -2: the four units sold around the count are not part of the recorded adjustment.
    QCOMPARE(adjustments.first().difference(), -2);
    QCOMPARE(adjustments.first().reason, QStringLiteral("theft"));
}

// Creates a QApplication, which the window in HistoryContext needs before it can be built.
QTEST_MAIN(tst_CatalogueStock)
#include "tst_catalogue_stock.moc"
