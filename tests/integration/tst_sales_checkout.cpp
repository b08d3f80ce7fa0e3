// Selling against the local stack: the store's checkout and the till that drives it, with the
// real server, the real checkout_sale (which stores the customer with the sale) and the
// migrations' row security.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (the
// superuser URL), as `scripts/local-backend env` prints them.

#include "TillSales.h"
#include "LogCapture.h"
#include "StoreSession.h"
#include "TestAccounts.h"
#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/models/SalesSeries.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/SalesSection.h"
#include "ui/navigation/AppNavigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace ledgora;

namespace {

// Both createAccount and signedIn read this constant. Accounts made with one password and opened
// with another would fail at every sign-in.
const QString password = QStringLiteral("Till-pass-2025");

// Carries no products: each test adds its own with the prices and stock its sums need. The emails
// are for signedIn, the ids for direct queries.
struct Shop
{
    QString ownerEmail;
    QString businessId;
    QString branchId;
    QString cashierEmail;
};

// The dashboard around the till, as far as the till needs one.
class TillContext : public DashboardContext
{
public:
    // Keeps a reference to the store, so the session that owns the store has to outlive this
    // context.
    explicit TillContext(AppStore &store)
        : m_store(store)
    {
    }
    AppStore &store() const override { return m_store; }
    // The interface asks for a changeable navigator from a const method, while screens is a plain
    // member and so const in here. The cast is well defined as long as the context object itself
    // isn't declared const.
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    QWidget *page() override { return &window; }
    bool isShown() const override { return true; }
    // Fixed to the cashier's sections, whoever is signed in to the store.
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::cashier); }
    QString homeSection() const override { return DashboardSections::sales; }
    QString currentSection() const override { return DashboardSections::sales; }
    void goToSection(const QString &) override {}
    void showSectionDirectly(const QString &) override {}
    DashboardSection *section(const QString &) override { return nullptr; }
    // Messages are collected instead of shown, so a test can wait for a particular one to arrive.
    void showMessage(const QString &text) override { messages.append(text); }
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    AppNavigator screens;
    // Declared after screens and therefore destroyed before it. A widget that is destroyed leaves
    // its parent, so the navigator is not left to delete a member that was never allocated on its
    // own.
    QWidget window;
    QStringList messages;

private:
    AppStore &m_store;
};

// Keeps the given order and passes ids and quantities through unchecked. The tests rely on that to
// build carts with zero units or an unknown product.
QList<SalesCart::Entry> cartOf(std::initializer_list<std::pair<QString, int>> lines)
{
    QList<SalesCart::Entry> cart;
    for (const auto &[id, quantity] : lines)
        cart.append(SalesCart::Entry{id, quantity});
    return cart;
}

} // namespace

// The test functions share the settings and the database handle, and each makes a shop of its own.
// Counts such as salesOf can therefore be exact, without allowing for sales of another test.
class tst_SalesCheckout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void tillSellsTwoProductsInCartOrder();
    void creditWithoutCustomerSendsNothing();
    void phoneAloneLinksCustomerWithEmptyName();
    void creditSaleCarriesItsCustomer();
    void cartBeyondStockSendsNothing();
    void twoTillsSellTheLastUnit();
    void returnsMoveStockAndFigures();
    void creditReturnClearsTheDebtThenRefunds();

private:
    std::unique_ptr<StoreSession> signedIn(const QString &email);
    Shop createShop(const QString &prefix);
    QString createAccount(const QString &email, const QJsonObject &metadata);
    QString addProduct(const Shop &shop, const QString &name, const QString &barcode, double price,
                       double cost, int stock);
    int salesOf(const Shop &shop) const;
    int stockOf(const QString &productId) const;

    QUrl m_url;
    QString m_key;
    std::unique_ptr<TestDatabase> m_db;
};

void tst_SalesCheckout::initTestCase()
{
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    // QFAIL leaves the function before m_db is made, and Qt Test then skips the tests that would
    // use it.
    if (url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be "
              "set: start the local stack (scripts/local-backend start) and export what "
              "`scripts/local-backend env` prints.");
    m_url = QUrl(url);
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
}

QString tst_SalesCheckout::createAccount(const QString &email, const QJsonObject &metadata)
{
    return createConfirmedAccount(*m_db, m_url, m_key, email, password, metadata);
}

Shop tst_SalesCheckout::createShop(const QString &prefix)
{
    // The random part lets the same test run again on a database that still holds the accounts of
    // earlier runs.
    const QString tag = prefix + QLatin1Char('-') + newUuid().left(8);
    Shop shop;
    shop.ownerEmail = tag + QStringLiteral("-owner@example.test");
    const QString ownerId = createAccount(shop.ownerEmail,
                                          QJsonObject{{"account_type", "owner"},
                                                      {"full_name", "Till Owner"},
                                                      {"business_name", "Till Stores"},
                                                      {"business_type", "Supermarket / Grocery"},
                                                      {"branch_name", "Front"},
                                                      {"currency_code", "GHS"},
                                                      {"currency_symbol", "₵"}});
    // The business and its first branch are looked up, not inserted: they are expected to come
    // with the owner's account. The membership insert below needs both ids, so it has to follow.
    shop.businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                                  {ownerId});
    shop.branchId = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                                {shop.businessId});
    shop.cashierEmail = tag + QStringLiteral("-cashier@example.test");
    const QString cashierId = createAccount(shop.cashierEmail, QJsonObject{{"account_type", "employee"},
                                                                           {"full_name", "Chidi Cashier"}});
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                              "values ($1, $2, $3, 'cashier', true)"),
               {shop.businessId, cashierId, shop.branchId});
    // The sales here are about the checkout, not the drawer: cashiers sell without a shift.
    m_db->exec(QStringLiteral("update public.businesses set shift_required = false where id = $1"), {shop.businessId});
    return shop;
}

QString tst_SalesCheckout::addProduct(const Shop &shop, const QString &name, const QString &barcode, double price,
                                      double cost, int stock)
{
    // The parameters come as price, then cost, but the statement binds cost to $5 and price to $6.
    // Swapping them would still insert a row, with the profit figures turned round. The sku is
    // left blank.
    return m_db->value(QStringLiteral("insert into public.products (business_id, branch_id, name, sku, barcode, "
                                      "cost_price, selling_price, quantity) "
                                      "values ($1, $2, $3, '', $4, $5, $6, $7) returning id::text"),
                       {shop.businessId, shop.branchId, name, barcode, QString::number(cost),
                        QString::number(price), QString::number(stock)});
}

// Counts in the backend instead of the store, so a sale that was completed on a till but not
// accepted is not included.
int tst_SalesCheckout::salesOf(const Shop &shop) const
{
    return m_db->value(QStringLiteral("select count(*)::text from public.sales where business_id = $1"),
                       {shop.businessId})
        .toInt();
}

// The backend's stock. Tests read it beside the store's own quantity to tell a real change from
// one made only in memory.
int tst_SalesCheckout::stockOf(const QString &productId) const
{
    return m_db->value(QStringLiteral("select quantity::text from public.products where id = $1"), {productId}).toInt();
}

// A failed sign-in prints its reason and still returns the session, so callers never get null.
// Every call has its own store, which makes two calls two independent tills.
std::unique_ptr<StoreSession> tst_SalesCheckout::signedIn(const QString &email)
{
    auto session = std::make_unique<StoreSession>(m_url, m_key);
    if (!QCoro::waitFor(session->store.session().signIn(email, password)))
        qWarning() << "sign-in failed:" << session->store.session().last_auth_error.value_or(QString());
    return session;
}

void tst_SalesCheckout::tillSellsTwoProductsInCartOrder()
{
    const Shop shop = createShop(QStringLiteral("till"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("6001"), 5.0, 3.0, 10);
    const QString salt = addProduct(shop, QStringLiteral("Salt"), QStringLiteral("6002"), 4.0, 1.5, 3);
    auto session = signedIn(shop.cashierEmail);
    QVERIFY(session->store.session().current_user);

    // Built after the session and so destroyed before it, as the reference it holds requires.
    TillContext context(session->store);
    AppNavigator &navigator = context.screens;
    // The window becomes the first screen. That gives the depth of 1 which the test expects again
    // once the checkout has closed.
    navigator.push(&context.window);
    navigator.show();
    // Owned by the window through its parent. It is also the receiver in the connection below, so
    // Qt drops that connection when the till goes.
    auto *till = new SalesSection(context, &context.window);
    QObject::connect(&session->store, &AppStore::changed, till, &SalesSection::refresh);

    // Salt first, then two rice: the lines go out in that order, the order of first adding.
    for (const QString &code : {QStringLiteral("6002"), QStringLiteral("6001"), QStringLiteral(" 6001 ")}) {
        // Types the code and presses Return, as a barcode scanner acting as a keyboard does. The
        // third code has blanks around it and must still be taken as rice.
        QTest::keyClicks(till->scanner(), code);
        QTest::keyClick(till->scanner(), Qt::Key_Return);
    }
    // Counts units, not lines: one salt and two rice make 3, in a cart of two lines.
    QCOMPARE(till->cart().itemCount(), 3);
    QTest::mouseClick(till->findChild<QPushButton *>(QStringLiteral("sellButton")), Qt::LeftButton);
    // The cast gives null if the click didn't bring up the checkout, so QVERIFY stops the test
    // before page is used.
    auto *page = qobject_cast<CheckoutScreen *>(navigator.top());
    QVERIFY(page);
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("completeSaleButton")), Qt::LeftButton);

    // The wait keeps the event loop running, which the sale's asynchronous work needs. One salt at
    // 4 and two rice at 5 make 14, shown without decimals. No payment method was picked, so the
    // "Cash" checked further down is what the checkout starts with.
    QTRY_COMPARE_WITH_TIMEOUT(context.messages, QStringList{QStringLiteral("Sale completed: ₵14")}, 20000);
    QVERIFY(till->cart().isEmpty());
    QCOMPARE(navigator.depth(), 1);
    // Sent in the background, and brought back by the refresh after it.
    QTRY_VERIFY_WITH_TIMEOUT(session->store.local().outbox().isEmpty(), 20000);

    // The backend holds the lines in cart order with whole quantities, priced from its products.
    const QList<QStringList> lines = m_db->query(
        QStringLiteral("select i.product_name, i.quantity::text, i.unit_price::text, i.unit_cost::text "
                       "from public.sale_items i join public.sales s on s.id = i.sale_id "
                       "where s.business_id = $1 order by i.line_no"),
        {shop.businessId});
    // The values are compared as text, so "1.5" must come back without trailing zeros. The extra
    // parentheses keep the commas of the list from splitting the macro's arguments.
    QCOMPARE(lines, (QList<QStringList>{{"Salt", "1", "4", "1.5"}, {"Rice", "2", "5", "3"}}));

    // After the reload the store shows the lowered stock and the stored sale.
    const AppStore &store = session->store;
    // Two of 10 rice and one of 3 salt are gone.
    QCOMPARE(store.catalogue().productById(rice)->quantity, 8);
    QCOMPARE(store.catalogue().productById(salt)->quantity, 2);
    QCOMPARE(store.till().sales.size(), 1);
    const SaleTransaction &sale = store.till().sales.first();
    QCOMPARE(sale.payment_method, QStringLiteral("Cash"));
    QCOMPARE(sale.cashier_name, QStringLiteral("Chidi Cashier"));
    QCOMPARE(sale.lines.size(), 2);
    QCOMPARE(sale.lines[0].product_name, QStringLiteral("Salt"));
    QCOMPARE(sale.total(), 14.0);
    // One salt costs 1.5 and two rice cost 6.
    QCOMPARE(sale.totalCost(), 7.5);
    QVERIFY(sale.customer_id.isEmpty());
    QVERIFY(sale.created_at.isValid());
    // The window belongs to the context, not to the navigator, so it is taken out before both are
    // destroyed.
    navigator.removeWidget(&context.window);
}

void tst_SalesCheckout::creditWithoutCustomerSendsNothing()
{
    const Shop shop = createShop(QStringLiteral("credit-blank"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("7001"), 5.0, 3.0, 10);
    auto session = signedIn(shop.cashierEmail);

    LogCapture log;
    // One attempt lacks the name, the other the phone, so each field is shown to be required on
    // its own. The missing value consists of blanks, which must count as empty.
    for (const auto &[name, phone] : {std::pair{QStringLiteral("   "), QStringLiteral("0803")},
                                      std::pair{QStringLiteral("Ada"), QStringLiteral("  ")}}) {
        const auto sale = sellAndSend(session->store, cartOf({{rice, 1}}), QStringLiteral("Credit"), name, phone);
        QVERIFY(!sale);
    }
    QCOMPARE(salesOf(shop), 0);
    QCOMPARE(stockOf(rice), 10);
    // One line for each attempt. The unchanged count and stock above show that nothing was stored
    // on the way to the refusal.
    QCOMPARE(log.lines().filter(QStringLiteral("Ledgora checkout failed: ")).size(), 2);
    QVERIFY(log.lines().first().contains(QStringLiteral("Customer name and phone are required for a credit sale.")));
}

void tst_SalesCheckout::phoneAloneLinksCustomerWithEmptyName()
{
    const Shop shop = createShop(QStringLiteral("phone-only"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("7101"), 5.0, 3.0, 10);
    auto session = signedIn(shop.cashierEmail);

    // Cash without a customer: no link at all.
    const auto plain = sellAndSend(session->store, cartOf({{rice, 1}}), QStringLiteral("Cash"), {}, {});
    QVERIFY(plain);
    QVERIFY(plain->customer_id.isEmpty());
    // Has to be checked before the next sale, which adds the shop's first customer.
    QCOMPARE(session->store.customers().customers.size(), 0);

    // A phone alone links the sale to a new customer named by nobody.
    const auto sale = sellAndSend(session->store, cartOf({{rice, 2}}), QStringLiteral("Bank Transfer"),
                                                                 QStringLiteral("  "), QStringLiteral(" 0803 555 0101 "));
    QVERIFY(sale);
    QCOMPARE(sale->payment_method, QStringLiteral("Bank Transfer"));
    QVERIFY(!sale->customer_id.isEmpty());
    QCOMPARE(sale->customer_phone, QStringLiteral("0803 555 0101"));
    // The name was sent as two blanks and is kept as an empty string, with no placeholder put in
    // its place.
    QCOMPARE(sale->customer_name, QString());
    // The credit fields stay empty although the customer is known, because this sale was paid by
    // transfer.
    QVERIFY(sale->credit_customer_phone.isEmpty());
    QCOMPARE(session->store.customers().customers.size(), 1);
    QCOMPARE(session->store.customers().customers.first().phone, QStringLiteral("0803 555 0101"));
    // 10 less the one unit of the first sale and the two of this one.
    QCOMPARE(session->store.catalogue().productById(rice)->quantity, 7);
}

void tst_SalesCheckout::creditSaleCarriesItsCustomer()
{
    const Shop shop = createShop(QStringLiteral("credit"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("7201"), 5.0, 3.0, 10);
    auto session = signedIn(shop.ownerEmail);
    QCOMPARE(session->store.session().current_user->role, UserRole::owner);

    const auto sale = sellAndSend(session->store, cartOf({{rice, 2}}), QStringLiteral("Credit"),
                                                                 QStringLiteral(" Ada Obi "), QStringLiteral("0803"));
    QVERIFY(sale);
    QCOMPARE(sale->payment_method, QStringLiteral("Credit"));
    // A credit sale carries its customer twice, in the credit fields and in the general ones, and
    // the blanks around the name are gone from both.
    QCOMPARE(sale->credit_customer_name, QStringLiteral("Ada Obi"));
    QCOMPARE(sale->credit_customer_phone, QStringLiteral("0803"));
    QCOMPARE(sale->customer_name, QStringLiteral("Ada Obi"));
    QCOMPARE(session->store.customers().branchCreditSales().size(), 1);
    QCOMPARE(session->store.customers().branchCustomers().size(), 1);
}

void tst_SalesCheckout::cartBeyondStockSendsNothing()
{
    const Shop shop = createShop(QStringLiteral("short"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("7301"), 5.0, 3.0, 3);
    const QString salt = addProduct(shop, QStringLiteral("Salt"), QStringLiteral("7302"), 4.0, 1.5, 5);
    auto session = signedIn(shop.ownerEmail);

    // Every way the cart fails the check in memory; none reaches the backend, so none writes the
    // checkout log line.
    LogCapture log;
    // In the first cart the salt is in stock and the rice is one over its 3, so a single bad line
    // must refuse the whole cart: salt stays at 5. The others are a quantity of zero, a product
    // that doesn't exist and an empty cart.
    const QList<QList<SalesCart::Entry>> carts{
        cartOf({{salt, 1}, {rice, 4}}),
        cartOf({{rice, 0}}),
        cartOf({{newUuid(), 1}}),
        {},
    };
    for (const QList<SalesCart::Entry> &cart : carts)
        QVERIFY(!sellAndSend(session->store, cart, QStringLiteral("Cash"), {}, {}));
    // A product of another branch, after the owner moved to it.
    const QString other = m_db->value(QStringLiteral("insert into public.branches (business_id, name) values ($1, 'Back') "
                                                     "returning id::text"),
                                      {shop.businessId});
    // The branch was inserted directly into the database, so the store doesn't know it yet.
    // Signing in again loads it before it is made the active one.
    QVERIFY(QCoro::waitFor(session->store.session().signIn(shop.ownerEmail, password)));
    session->store.business().setActiveBranch(other);
    // Confirms the switch. If the old branch were still active, the rice would be in stock there
    // and the next check would test something else.
    QCOMPARE(session->store.business().currentBranchId(), other);
    QVERIFY(!sellAndSend(session->store, cartOf({{rice, 1}}), QStringLiteral("Cash"), {}, {}));

    QVERIFY(log.lines().filter(QStringLiteral("Ledgora checkout failed")).isEmpty());
    QCOMPARE(salesOf(shop), 0);
    QCOMPARE(stockOf(rice), 3);
    QCOMPARE(stockOf(salt), 5);
}

void tst_SalesCheckout::twoTillsSellTheLastUnit()
{
    const Shop shop = createShop(QStringLiteral("last-unit"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("7401"), 5.0, 3.0, 1);
    auto front = signedIn(shop.cashierEmail);
    auto back = signedIn(shop.ownerEmail);
    // Both stores have to hold the unit before either sells. A till that already saw 0 would
    // refuse in memory and there would be no race.
    QCOMPARE(front->store.catalogue().productById(rice)->quantity, 1);
    QCOMPARE(back->store.catalogue().productById(rice)->quantity, 1);

    // Both tills believe the unit is there and both are online: each completes the sale on the
    // till, both send at once, and the backend decides. The one refused is set aside for the
    // owner's attention with the backend's reason (an online sale is never taken beyond stock).
    LogCapture log;
    // recordCart returns once the sale is kept on the till, before the upload has finished. The
    // event loop doesn't get a turn between the two calls in this test, so the second till can't
    // have learned of the first sale.
    QVERIFY(front->store.till().recordCart(cartOf({{rice, 1}}), QStringLiteral("Cash"), {}, {}));
    QVERIFY(back->store.till().recordCart(cartOf({{rice, 1}}), QStringLiteral("Cash"), {}, {}));
    // Both conditions are needed: nothing left waiting, and no upload still running whose answer
    // could yet change the counts.
    auto settled = [](const AppStore &store) {
        return store.local().waitingCount() == 0 && !store.local().uploading();
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(front->store) && settled(back->store), 20000);
    // Summed over both tills because either may win. The sale count of 1 and the stock of 0
    // confirm that the other one was stored.
    QCOMPARE(front->store.local().attentionCount() + back->store.local().attentionCount(), 1);
    QCOMPARE(salesOf(shop), 1);
    QCOMPARE(stockOf(rice), 0);
    const QStringList failures = log.lines().filter(QStringLiteral("Ledgora sale upload refused: "));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(QStringLiteral("insufficient stock")), qPrintable(failures.first()));
    const AppStore &refused = front->store.local().attentionCount() ? front->store : back->store;
    QCOMPARE(refused.local().attentionSales().first().reason,
             QStringLiteral("insufficient stock"));
}

namespace {

// Looks in the sales the store holds in memory. The pointer goes into that list, so tests fetch
// the sale again after each return and don't keep the old pointer. An unknown id gives nullptr.
const SaleTransaction *saleById(const AppStore &store, const QString &id)
{
    for (const SaleTransaction &sale : store.till().sales) {
        if (sale.id == id)
            return &sale;
    }
    return nullptr;
}

// Returns name the sale line, not the product, so a test needs this id first. The first line with
// that product name wins, and an empty string means there is none.
QString lineId(const SaleTransaction &sale, const QString &productName)
{
    for (const SaleLine &line : sale.lines) {
        if (line.product_name == productName)
            return line.id;
    }
    return {};
}

// Runs a return to its end and passes on the answer: nothing on success, otherwise the message for
// the user. The default reason has blanks around it so that a test can see them trimmed.
std::optional<QString> takeBack(AppStore &store, const QString &saleId, QList<TillStore::ReturnLine> lines,
                                const QString &reason = QStringLiteral(" Damaged "))
{
    return QCoro::waitFor(store.till().returnSaleItems(saleId, std::move(lines), QStringLiteral("Cash"), reason));
}

// Nothing back means done; a refusal is printed.
bool recorded(const std::optional<QString> &failure)
{
    if (failure)
        qWarning() << "refused:" << *failure;
    return !failure;
}

} // namespace

void tst_SalesCheckout::returnsMoveStockAndFigures()
{
    const Shop shop = createShop(QStringLiteral("returns"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("7501"), 5.0, 3.0, 10);
    const QString salt = addProduct(shop, QStringLiteral("Salt"), QStringLiteral("7502"), 4.0, 1.5, 5);
    auto till = signedIn(shop.cashierEmail);
    auto owner = signedIn(shop.ownerEmail);
    const auto sold = sellAndSend(till->store, cartOf({{rice, 3}, {salt, 1}}),
                                                                     QStringLiteral("Cash"), {}, {});
    QVERIFY(sold);
    // The owner signed in before the sale was made, so this store doesn't have it until it
    // refreshes.
    QCoro::waitFor(owner->store.workspace().refresh());
    const SaleTransaction *sale = saleById(owner->store, sold->id);
    QVERIFY(sale);
    const QString riceLine = lineId(*sale, QStringLiteral("Rice"));
    const QString saltLine = lineId(*sale, QStringLiteral("Salt"));
    QVERIFY(!riceLine.isEmpty() && !saltLine.isEmpty());

    // One rice back on the shelf, the salt thrown away.
    QVERIFY(recorded(takeBack(owner->store, sold->id, {{riceLine, 1, true}, {saltLine, 1, false}})));
    sale = saleById(owner->store, sold->id);
    QCOMPARE(sale->returns.size(), 1);
    const SaleReturnRecord &back = sale->returns.first();
    QCOMPARE(back.reason, QStringLiteral("Damaged"));
    // One rice at 5 and one salt at 4. The sale was paid in cash and has no debt to lower, so the
    // refund is the same amount.
    QCOMPARE(back.amount, 9.0);
    QCOMPARE(back.refund_amount, 9.0);
    QCOMPARE(back.lines.size(), 2);
    QCOMPARE(back.lines[0].restocked, true);
    QCOMPARE(back.lines[1].restocked, false);
    // The sale left 7 rice and 4 salt. The rice that came back makes 8, while the salt that was
    // thrown away leaves its count alone.
    QCOMPARE(stockOf(rice), 8);
    QCOMPARE(stockOf(salt), 4);
    QCOMPARE(owner->store.catalogue().productById(rice)->quantity, 8);
    // The day's total and the sale's profit are net: 19 - 9 sold, 10.5 - 3 cost (the salt's
    // cost stays a cost).
    QCOMPARE(sale->netTotal(), 10.0);
    QCOMPARE(sale->profit(), 2.5);
    // Asks for a single day, taken from the sale's own local date and not from the clock, so a run
    // that passes midnight still looks at the right day.
    const std::vector<DayTotal> today =
        salesPerDay(owner->store.till().sales, {0}, sale->created_at.toLocalTime().date(), 1);
    QCOMPARE(today.front().total, 10.0);
    // Rice has 3 sold less 1 returned, salt 1 less 1. Adding the two makes the check independent
    // of the order of the lines.
    QCOMPARE(TillStore::returnableQuantity(*sale, sale->lines[0]) + TillStore::returnableQuantity(*sale, sale->lines[1]),
             2);

    // Never beyond what is left; the cashier may not take returns at all.
    QCOMPARE(takeBack(owner->store, sold->id, {{riceLine, 3, true}}).value_or(QString()),
             QStringLiteral("Some of these items were already taken back. Check the sale and try again."));
    QCOMPARE(takeBack(till->store, sold->id, {{riceLine, 1, true}}).value_or(QString()),
             QStringLiteral("Your role cannot take back items."));
    QCOMPARE(takeBack(owner->store, sold->id, {{riceLine, 1, true}}, QStringLiteral("  ")).value_or(QString()),
             QStringLiteral("Enter a reason for the return."));
    QCOMPARE(takeBack(owner->store, sold->id, {{riceLine, 0, true}}).value_or(QString()),
             QStringLiteral("Choose at least one item to take back."));
    // Takes exactly the two that are left, which works only if the refused calls used up nothing.
    // Stock goes from 8 back to 10, and 19 less 9 less 10 leaves a net total of 0.
    QVERIFY(recorded(takeBack(owner->store, sold->id, {{riceLine, 2, true}})));
    QCOMPARE(stockOf(rice), 10);
    QCOMPARE(saleById(owner->store, sold->id)->netTotal(), 0.0);

    // The till reads the returns as changes, and holds what a fresh load holds.
    QCoro::waitFor(till->store.workspace().refresh());
    // A store with no earlier state, loaded from the backend in full. Comparing whole sales with
    // it catches a field that the refresh of the older till would have missed.
    auto fresh = signedIn(shop.cashierEmail);
    QCOMPARE(saleById(till->store, sold->id)->returns.size(), 2);
    QCOMPARE(*saleById(till->store, sold->id), *saleById(fresh->store, sold->id));
    QCOMPARE(till->store.catalogue().productById(rice)->quantity, 10);
    // One audit entry for each return that was recorded, and none for the four that were refused.
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.audit_logs "
                                        "where business_id = $1 and action = 'Sale returned'"),
                         {shop.businessId}),
             QStringLiteral("2"));
}

void tst_SalesCheckout::creditReturnClearsTheDebtThenRefunds()
{
    const Shop shop = createShop(QStringLiteral("credit-return"));
    const QString rice = addProduct(shop, QStringLiteral("Rice"), QStringLiteral("7601"), 5.0, 3.0, 10);
    auto owner = signedIn(shop.ownerEmail);
    const auto sold = sellAndSend(owner->store, cartOf({{rice, 2}}), QStringLiteral("Credit"),
                                                                      QStringLiteral("Ada Obi"), QStringLiteral("0803"));
    QVERIFY(sold);
    // The sale comes to 10 for two rice. Paying 4 leaves 6 owed, so the two returns of 5 each fall
    // on either side of the point where the debt runs out.
    QVERIFY(recorded(
        QCoro::waitFor(owner->store.customers().recordCreditPayment(sold->id, 4.0, QStringLiteral("Cash"), {}))));
    // The line's id stays good for both returns, unlike a pointer to the sale, which has to be
    // fetched again after each one.
    const QString riceLine = lineId(*saleById(owner->store, sold->id), QStringLiteral("Rice"));

    // One of two back: it comes off the 6 still owed.
    QVERIFY(recorded(takeBack(owner->store, sold->id, {{riceLine, 1, true}})));
    const SaleTransaction *sale = saleById(owner->store, sold->id);
    // The return is worth 5 and the debt is 6, so all of it goes to the debt and no cash is handed
    // back: 1 is still owed.
    QCOMPARE(sale->returns.last().debt_reduction, 5.0);
    QCOMPARE(sale->returns.last().refund_amount, 0.0);
    QCOMPARE(owner->store.customers().creditBalanceForSale(*sale), 1.0);

    // The other: 1 clears the debt, the 4 already paid goes back to the customer.
    QVERIFY(recorded(takeBack(owner->store, sold->id, {{riceLine, 1, true}})));
    sale = saleById(owner->store, sold->id);
    // This return is also worth 5, split into the 1 still owed and 4 in cash. The refund equals
    // what the customer had paid, so after both returns the shop has kept nothing.
    QCOMPARE(sale->returns.last().debt_reduction, 1.0);
    QCOMPARE(sale->returns.last().refund_amount, 4.0);
    QCOMPARE(owner->store.customers().creditBalanceForSale(*sale), 0.0);
    QCOMPARE(sale->netTotal(), 0.0);
    // Nothing more can be paid against it.
    QVERIFY(QCoro::waitFor(owner->store.customers().recordCreditPayment(sold->id, 1.0, QStringLiteral("Cash"), {})));
}

// The generated moc code is included after the class because Q_OBJECT is used in a .cpp, where no
// header would bring it in.
QTEST_MAIN(tst_SalesCheckout)
#include "tst_sales_checkout.moc"
