// The till with a scanner and a keyboard only: scans, F12 to checkout, the amount handed over and
// Enter complete a cash sale that the till's outbox keeps with its cash received; +, - and Delete
// change the last line, a count and * before a scan sells that many; the change figure as it is
// typed; checkout in view at 1280 x 720 (and the same window at 125 %) with a long cart scrolling
// in its own list; the user's own sales of today under Recent sales.

#include "AccessibleNames.h"
#include "SalesTestContext.h"

#include "core/models/Clock.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/RecentSalesDialog.h"
#include "features/till/SalesSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/MessageBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

const QString userId = QStringLiteral("7a1c2a10-0000-4000-8000-000000000001");
const QString businessId = QStringLiteral("7a1c2a7e-2222-4aaa-8bbb-000000000002");

// What a USB scanner does: the code's characters and Enter, queued at the window as the platform
// queues them, delivered to whichever widget has the focus when each key is handled.
void queueScan(QWidget *window, const QString &code)
{
    QWindow *target = window->windowHandle();
    for (const QChar c : code) {
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
    }
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
}

QStringList cartIds(const SalesCart &cart)
{
    QStringList ids;
    for (const SalesCart::Entry &entry : cart.entries())
        ids << entry.productId + QLatin1Char('=') + QString::number(entry.quantity);
    return ids;
}

// A key as the keyboard sends it, to the widget that has the focus.
void press(Qt::Key key)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, Qt::NoModifier);
}

void type(const QString &text)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClicks(focus, text);
}

} // namespace

class tst_TillKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void threeScansAndTwoKeysSellForCash();
    void lastLineKeysAndCountedScan();
    void changeFigure_data();
    void changeFigure();
    void checkoutFitsTheWindow_data();
    void checkoutFitsTheWindow();
    void recentSalesAreTheUsersOwnOfToday();

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<SalesTestContext> m_context;
    SalesSection *m_section = nullptr;
};

void tst_TillKeyboard::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("LEDGORA_DATA_DIR", m_data->path().toUtf8());
    m_context = std::make_unique<SalesTestContext>();
    AppStore &store = m_context->appStore;
    store.business().business_id = businessId;
    store.session().current_user->user_id = userId;
    store.catalogue().products = {
        product(QStringLiteral("p-milk"), QStringLiteral("Fresh Milk"), QStringLiteral("5012345678900"), 10),
        product(QStringLiteral("p-rice"), QStringLiteral("Rice 5kg"), QStringLiteral("4006381333931"), 3, 7.25),
        product(QStringLiteral("p-soap"), QStringLiteral("Bar Soap"), QStringLiteral("7622210449283"), 5, 2.0),
    };
    // The till's own database: a sale is committed there when it is completed.
    store.local().attach(userId, businessId);
    QVERIFY(store.local().attached());
    m_section = new SalesSection(*m_context);
    m_context->host(m_section);
    // The checkout page goes over the dashboard in the window's screen history.
    m_context->screens.push(new QWidget);
    m_context->screens.resize(1280, 720);
    m_context->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_context->window));
    m_context->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_context->window));
    QTRY_COMPARE(QApplication::focusWidget(), m_section->scanner());
}

void tst_TillKeyboard::cleanup()
{
    m_context.reset();
    Clock::setInstance(nullptr);
    m_data.reset();
}

void tst_TillKeyboard::threeScansAndTwoKeysSellForCash()
{
    queueScan(&m_context->window, QStringLiteral("5012345678900"));
    queueScan(&m_context->window, QStringLiteral("4006381333931"));
    queueScan(&m_context->window, QStringLiteral("5012345678900"));
    QTRY_COMPARE(m_section->cart().itemCount(), 3);
    QCOMPARE(QApplication::focusWidget(), m_section->scanner());

    // Enter on the empty field after the scans changes nothing.
    press(Qt::Key_Return);
    QCOMPARE(m_context->screens.depth(), 1);

    press(Qt::Key_F12);
    auto *page = qobject_cast<CheckoutScreen *>(m_context->screens.top());
    QVERIFY(page);
    m_context->screens.show();
    m_context->screens.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_context->screens));
    auto *received = page->findChild<QLineEdit *>(QStringLiteral("amountReceivedEdit"));
    QTRY_COMPARE(QApplication::focusWidget(), received);
    QCOMPARE(page->total(), 17.25);

    // F2 picks Bank Transfer (no amount asked), F1 Cash again; Esc goes back with the cart as it was.
    press(Qt::Key_F2);
    QCOMPARE(page->paymentMethod(), QStringLiteral("Bank Transfer"));
    QVERIFY(!received->isVisible());
    press(Qt::Key_F1);
    QCOMPARE(page->paymentMethod(), QStringLiteral("Cash"));
    QTRY_COMPARE(QApplication::focusWidget(), received);
    press(Qt::Key_Escape);
    QCOMPARE(m_context->screens.depth(), 1);
    QCOMPARE(m_section->cart().itemCount(), 3);
    QVERIFY(m_context->messages.isEmpty());

    m_context->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_context->window));
    QTRY_COMPARE(QApplication::focusWidget(), m_section->scanner());
    press(Qt::Key_F12);
    page = qobject_cast<CheckoutScreen *>(m_context->screens.top());
    QVERIFY(page);
    m_context->screens.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_context->screens));
    received = page->findChild<QLineEdit *>(QStringLiteral("amountReceivedEdit"));
    QTRY_COMPARE(QApplication::focusWidget(), received);

    type(QStringLiteral("20"));
    QCOMPARE(received->text(), QStringLiteral("20"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("changeDueLabel"))->text(), QStringLiteral("₦2.75"));
    press(Qt::Key_Return);

    QTRY_COMPARE(m_context->messages, QStringList{QStringLiteral("Sale completed: ₦17.25 • Change ₦2.75")});
    QVERIFY(m_section->cart().isEmpty());
    QCOMPARE(m_context->screens.depth(), 1);
    const QList<OutboxSale> &outbox = m_context->appStore.local().outbox();
    QCOMPARE(outbox.size(), 1);
    QCOMPARE(outbox[0].payment_method, QStringLiteral("Cash"));
    QCOMPARE(outbox[0].cash_received, std::optional<double>(20.0));
    QCOMPARE(outbox[0].lines.size(), 2);
    // The sale as the lists hold it carries the amount too (History, the receipt).
    QCOMPARE(m_context->appStore.till().sales.constLast().cash_received, std::optional<double>(20.0));
    // Back at the till (a window of its own here), the scan field has the focus for the next sale.
    m_context->window.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), m_section->scanner());
}

void tst_TillKeyboard::lastLineKeysAndCountedScan()
{
    queueScan(&m_context->window, QStringLiteral("5012345678900"));
    queueScan(&m_context->window, QStringLiteral("7622210449283"));
    QTRY_COMPARE(m_section->cart().itemCount(), 2);

    // + and - act on the line last added (the soap), within stock; - at one takes it out.
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=1", "p-soap=3"}));
    press(Qt::Key_Minus);
    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=1", "p-soap=2"}));
    QVERIFY(m_section->scanner()->text().isEmpty());
    // Delete takes the whole line out; the milk is then the last line.
    press(Qt::Key_Delete);
    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=1"}));
    press(Qt::Key_Plus);
    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=2"}));

    // A count and * before a scan sells that many; within stock, and it says how many there are.
    type(QStringLiteral("3*"));
    queueScan(&m_context->window, QStringLiteral("7622210449283"));
    QTRY_COMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=2", "p-soap=3"}));
    type(QStringLiteral("5*"));
    queueScan(&m_context->window, QStringLiteral("4006381333931"));
    QTRY_COMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=2", "p-soap=3", "p-rice=3"}));
    QCOMPARE(m_context->messages, QStringList{QStringLiteral("Rice 5kg: only 3 in stock.")});
    // A count before a code that matches nothing is not found, as typed.
    type(QStringLiteral("2*999"));
    press(Qt::Key_Return);
    QCOMPARE(m_context->messages.constLast(), SalesSection::notFoundMessage + QStringLiteral("2*999"));

    // While the field holds text, the keys are typing.
    type(QStringLiteral("ri-"));
    QCOMPARE(m_section->scanner()->text(), QStringLiteral("ri-"));
    QCOMPARE(m_section->cart().itemCount(), 8);
}

void tst_TillKeyboard::changeFigure_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("change");    // the figure under "Change due"
    QTest::addColumn<bool>("accepted");     // Enter completes the sale
    QTest::addColumn<double>("received");   // what the result carries (-1: nothing); refused: the message
    QTest::addColumn<QString>("refusal");

    QTest::newRow("empty means exact") << "₦" << 5.0 << 3 << "" << "₦0" << true << -1.0 << QString();
    QTest::newRow("exact typed") << "₦" << 5.0 << 3 << "15" << "₦0" << true << 15.0 << QString();
    QTest::newRow("over") << "₦" << 5.0 << 3 << "20" << "₦5" << true << 20.0 << QString();
    QTest::newRow("thousands grouped") << "₦" << 4500.0 << 2 << "10000" << "₦1,000" << true << 10000.0 << QString();
    QTest::newRow("under") << "₦" << 5.0 << 3 << "12.5" << "Short by ₦2.50" << false << 0.0
                                   << CheckoutScreen::shortAmountMessage;
    QTest::newRow("decimals, a cent over") << "$" << 3.35 << 3 << "10.06" << "$0.01" << true << 10.06 << QString();
    QTest::newRow("decimals summed in floating point") << "$" << 0.1 << 3 << "0.3" << "$0" << true << 0.3 << QString();
    QTest::newRow("decimals, a cent short") << "$" << 3.35 << 3 << "10.04" << "Short by $0.01" << false << 0.0
                                   << CheckoutScreen::shortAmountMessage;
    QTest::newRow("0-decimal currency") << "¥" << 1500.0 << 1 << "2000" << "¥500" << true << 2000.0 << QString();
    QTest::newRow("0-decimal currency, short") << "¥" << 1500.0 << 2 << "2999" << "Short by ¥1" << false << 0.0
                                   << CheckoutScreen::shortAmountMessage;
    QTest::newRow("beyond what a till takes") << "₦" << 5.0 << 1 << "10000000000000" << "₦9,999,999,999,995" << false
                                             << 0.0 << QStringLiteral("Amount received is too large.");
}

void tst_TillKeyboard::changeFigure()
{
    QFETCH(QString, symbol);
    QFETCH(double, price);
    QFETCH(int, quantity);
    QFETCH(QString, typed);
    QFETCH(QString, change);
    QFETCH(bool, accepted);
    QFETCH(double, received);
    QFETCH(QString, refusal);

    m_context->appStore.business().currency = CurrencyOption{QStringLiteral("X"), QStringLiteral("X"), symbol};
    m_context->appStore.catalogue().products[0].selling_price = price;
    CheckoutScreen page(m_context->appStore, {{QStringLiteral("p-milk"), quantity}},
                        [this](double v) { return m_context->money(v); });
    page.resize(1280, 720);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    auto *field = page.findChild<QLineEdit *>(QStringLiteral("amountReceivedEdit"));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QSignalSpy completed(&page, &CheckoutScreen::completed);

    type(typed);
    QCOMPARE(page.changeText(), change);
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("changeDueLabel"))->text(), change);
    press(Qt::Key_Return);
    QCOMPARE(completed.count(), accepted ? 1 : 0);
    if (!accepted) {
        QCOMPARE(MessageBar::of(&page)->currentText(), refusal);
        QCOMPARE(QApplication::focusWidget(), field);
        return;
    }
    const auto result = completed.first().first().value<CheckoutResult>();
    QCOMPARE(result.payment_method, QStringLiteral("Cash"));
    QCOMPARE(result.cash_received.has_value(), received >= 0);
    if (received >= 0)
        QCOMPARE(*result.cash_received, received);
}

void tst_TillKeyboard::checkoutFitsTheWindow_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("fits");
    QTest::newRow("1280 x 720") << QSize(1280, 720) << true;
    // The same window on a screen scaled to 125 %, in logical pixels.
    QTest::newRow("1280 x 720 at 125 %") << QSize(1024, 576) << true;
    // Narrower than two columns: one column, and the page scrolls to the buttons.
    QTest::newRow("600 x 576") << QSize(600, 576) << false;
}

void tst_TillKeyboard::checkoutFitsTheWindow()
{
    QFETCH(QSize, window);
    QFETCH(bool, fits);
    // A long cart: 40 products of one line each.
    QList<Product> &products = m_context->appStore.catalogue().products;
    QList<SalesCart::Entry> cart;
    for (int i = 0; i < 40; ++i) {
        products.append(product(QStringLiteral("p-%1").arg(i), QStringLiteral("Product %1").arg(i),
                                QStringLiteral("9%1").arg(i, 12, 10, QLatin1Char('0')), 5));
        cart.append({products.constLast().id, 1});
    }
    CheckoutScreen page(m_context->appStore, cart, [this](double v) { return m_context->money(v); });
    page.resize(window);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    QCOMPARE(page.twoColumns(), fits);
    auto *pageScroll = page.findChild<QScrollArea *>(QStringLiteral("checkoutPageScroll"));
    if (!fits) {
        QVERIFY(pageScroll->verticalScrollBar()->maximum() > 0);
        auto *complete = page.findChild<QWidget *>(QStringLiteral("completeSaleButton"));
        pageScroll->ensureWidgetVisible(complete);
        const QRect at(complete->mapTo(&page, QPoint(0, 0)), complete->size());
        QVERIFY(page.rect().contains(at));
        return;
    }

    // Nothing to scroll on the page: the total, the method, the amount and "Complete sale" are in
    // the window as it opens.
    QCOMPARE(pageScroll->verticalScrollBar()->maximum(), 0);
    const QRect shown = page.rect();
    for (const char *name : {"totalLabel", "paymentMethodCombo", "amountReceivedEdit", "changeDueLabel",
                             "customerNameEdit", "customerPhoneEdit", "completeSaleButton", "backToSaleButton"}) {
        auto *widget = page.findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(widget && widget->isVisible(), name);
        const QRect at(widget->mapTo(&page, QPoint(0, 0)), widget->size());
        QVERIFY2(shown.contains(at), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(QLatin1String(name))
                                                    .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    }
    // The lines scroll in their own list.
    auto *lines = page.findChild<QScrollArea *>(QStringLiteral("linesArea"));
    QVERIFY(lines->verticalScrollBar()->maximum() > 0);
    QVERIFY(lines->height() >= 100);
}

void tst_TillKeyboard::recentSalesAreTheUsersOwnOfToday()
{
    Clock::setInstance(std::make_unique<FixedClock>(QDateTime(QDate(2026, 3, 10), QTime(15, 0))));
    auto sale = [](const QString &id, const QString &cashier, const QDateTime &at) {
        SaleTransaction s;
        s.id = id;
        s.branch_id = QStringLiteral("b1");
        s.cashier_id = cashier;
        s.payment_method = QStringLiteral("Cash");
        s.created_at = at;
        s.receipt_no = 7;
        s.lines = {SaleLine{QStringLiteral("Fresh Milk"), 1, 5.0, 2.5}};
        return s;
    };
    QList<SaleTransaction> &sales = m_context->appStore.till().sales;
    sales = {sale(QStringLiteral("yesterday"), userId, QDateTime(QDate(2026, 3, 9), QTime(23, 59))),
             sale(QStringLiteral("morning"), userId, QDateTime(QDate(2026, 3, 10), QTime(8, 0))),
             sale(QStringLiteral("colleague"), QStringLiteral("someone-else"), QDateTime(QDate(2026, 3, 10), QTime(9, 0))),
             sale(QStringLiteral("noon"), userId, QDateTime(QDate(2026, 3, 10), QTime(12, 0)))};
    for (int i = 0; i < 60; ++i)
        sales.append(sale(QStringLiteral("many-%1").arg(i), userId, QDateTime(QDate(2026, 3, 10), QTime(13, i % 60))));
    // A sale of this till not sent yet: it is the newest, at the top.
    SaleTransaction waiting = sale(QStringLiteral("waiting"), userId, QDateTime(QDate(2026, 3, 10), QTime(14, 30)));
    waiting.receipt_no = 0;
    waiting.waiting_upload = true;
    waiting.cash_received = 10.0;
    sales.append(waiting);

    const QList<SaleTransaction> recent = RecentSalesDialog::recentOwnSales(m_context->appStore, Clock::now());
    QCOMPARE(recent.size(), RecentSalesDialog::maxSales);
    QCOMPARE(recent.first().id, QStringLiteral("waiting"));
    for (qsizetype i = 1; i < recent.size(); ++i) {
        QVERIFY(recent[i - 1].created_at >= recent[i].created_at);
        QCOMPARE(recent[i].cashier_id, userId);
    }

    // F9 at the till opens it; "Print receipt" on the first row opens that sale's receipt. What the
    // dialog showed is noted while it is open and checked once it has closed.
    bool opened = false;
    qsizetype printButtons = 0;
    QString printName;
    QStringList unnamed;
    bool receiptOpened = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<RecentSalesDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        const QList<QPushButton *> prints = dialog->findChildren<QPushButton *>(QStringLiteral("printReceiptButton"));
        printButtons = prints.size();
        printName = prints.isEmpty() ? QString() : prints.first()->accessibleName();
        unnamed = unnamedControls(dialog);
        if (QDialog *receipt = dialog->printReceipt(0)) {
            receiptOpened = true;
            receipt->close();
        }
        dialog->accept();
    });
    press(Qt::Key_F9);
    QVERIFY(opened);
    QCOMPARE(printButtons, qsizetype(RecentSalesDialog::maxSales));
    QCOMPARE(printName, QStringLiteral("Print receipt"));
    QCOMPARE(unnamed, QStringList());
    QVERIFY(receiptOpened);
}

QTEST_MAIN(tst_TillKeyboard)
#include "tst_till_keyboard.moc"
