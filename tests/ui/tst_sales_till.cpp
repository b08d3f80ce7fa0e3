#include "LogCapture.h"
#include "SalesTestContext.h"

#include "features/dashboard/overview/OverviewProductGrid.h"
#include "features/dashboard/overview/OverviewSection.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/ProductCardDelegate.h"
#include "features/till/SalesProductModel.h"
#include "features/till/SalesSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/MessageBar.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

QStringList cartIds(const SalesCart &cart)
{
    QStringList ids;
    for (const SalesCart::Entry &entry : cart.entries())
        ids << entry.productId + QLatin1Char('=') + QString::number(entry.quantity);
    return ids;
}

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

// Debug lines written while an instance lives.

} // namespace

class tst_SalesTill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void scannerBurstAddsEveryCode();
    void liveFilterAndEmptySubmit();
    void stockLimitAndOutOfStock();
    void minusAtOneRemovesAndReAddGoesLast();
    void leavingSalesEmptiesCartAndField();
    void checkoutPageCreditRuleAndWalkIn();
    void sellOpensCheckoutAndBackKeepsCart();
    void checkoutAboveStockFailsWithoutBackend();
    void dashboardOpensCashierOnFocusedTill();
    void overviewTileStartsCart();

private:
    void clickCard(int row, const char *where = "card");
    int rowOf(const QString &productId) const;

    std::unique_ptr<SalesTestContext> m_context;
    SalesSection *m_section = nullptr;
};

void tst_SalesTill::init()
{
    m_context = std::make_unique<SalesTestContext>();
    m_context->appStore.catalogue().products = {
        product(QStringLiteral("p-milk"), QStringLiteral("Fresh Milk"), QStringLiteral("5012345678900"), 10),
        product(QStringLiteral("p-rice"), QStringLiteral("Rice 5kg"), QStringLiteral("4006381333931"), 3),
        product(QStringLiteral("p-salt"), QStringLiteral("Table Salt"), QStringLiteral("8801234567893"), 0),
        product(QStringLiteral("p-soap"), QStringLiteral("Bar Soap"), QStringLiteral("7622210449283"), 5),
        product(QStringLiteral("p-far"), QStringLiteral("Far Milk"), QStringLiteral("1111111111111"), 5, 5.0,
                QStringLiteral("b2")),
    };
    m_section = new SalesSection(*m_context);
    m_context->host(m_section);
    m_context->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_context->window));
    m_context->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_context->window));
    QTRY_COMPARE(QApplication::focusWidget(), m_section->scanner());
}

void tst_SalesTill::cleanup()
{
    m_context.reset();
}

int tst_SalesTill::rowOf(const QString &productId) const
{
    SalesProductModel *model = m_section->productModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->productAt(row).id == productId)
            return row;
    }
    return -1;
}

void tst_SalesTill::clickCard(int row, const char *where)
{
    ProductGridView *view = m_section->productView();
    const QRect card = view->cardRect(row);
    QPoint at = card.topLeft() + QPoint(card.width() / 2, 20);
    if (qstrcmp(where, "plus") == 0)
        at = ProductCardDelegate::plusRect(card).center();
    else if (qstrcmp(where, "minus") == 0)
        at = ProductCardDelegate::minusRect(card).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void tst_SalesTill::scannerBurstAddsEveryCode()
{
    // Six scans queued back to back, as fast as a scanner sends them: two of the same product,
    // one with blanks around it, a SKU in small letters, an unknown code and a product with no
    // stock. Each lands on its own; none merges with the next.
    queueScan(&m_context->window, QStringLiteral("5012345678900"));
    queueScan(&m_context->window, QStringLiteral("4006381333931"));
    queueScan(&m_context->window, QStringLiteral("  5012345678900 "));
    queueScan(&m_context->window, QStringLiteral("p-soap"));
    queueScan(&m_context->window, QStringLiteral("999"));
    queueScan(&m_context->window, QStringLiteral("8801234567893"));
    queueScan(&m_context->window, QStringLiteral("1111111111111")); // another branch's product
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=2", "p-rice=1", "p-soap=1"}));
    QCOMPARE(m_context->messages,
             (QStringList{"Product not found for barcode/code: 999", "Table Salt is out of stock.",
                          "Product not found for barcode/code: 1111111111111"}));
    QCOMPARE(m_section->scanner()->text(), QString());
    QCOMPARE(QApplication::focusWidget(), m_section->scanner());
    QCOMPARE(m_section->findChild<QLabel *>(QStringLiteral("cartSummaryLabel"))->text(),
             QStringLiteral("4 items selected"));
    QVERIFY(m_section->findChild<QPushButton *>(QStringLiteral("sellButton"))->isEnabled());
    // Every card is back after the last scan emptied the field.
    QTRY_COMPARE(m_section->productModel()->rowCount(), 4);
}

void tst_SalesTill::liveFilterAndEmptySubmit()
{
    QLineEdit *scanner = m_section->scanner();
    QTest::keyClicks(scanner, QStringLiteral("MIL"));
    QTRY_COMPARE(m_section->productModel()->rowCount(), 1); // the other branch's milk never shows
    QCOMPARE(m_section->productModel()->productAt(0).id, QStringLiteral("p-milk"));

    QTest::keyClicks(scanner, QStringLiteral("kshake"));
    auto *empty = m_section->findChild<QLabel *>(QStringLiteral("noMatchingProductsLabel"));
    QTRY_VERIFY(empty->isVisible());

    scanner->clear();
    QTRY_COMPARE(m_section->productModel()->rowCount(), 4);
    QVERIFY(!empty->isVisible());

    // Enter on blanks changes nothing and keeps the text and the focus.
    QTest::keyClicks(scanner, QStringLiteral("   "));
    QTest::keyClick(scanner, Qt::Key_Return);
    QCOMPARE(scanner->text(), QStringLiteral("   "));
    QVERIFY(m_section->cart().isEmpty());
    QVERIFY(m_context->messages.isEmpty());
    QCOMPARE(QApplication::focusWidget(), scanner);
}

void tst_SalesTill::stockLimitAndOutOfStock()
{
    const int rice = rowOf(QStringLiteral("p-rice"));
    for (int i = 0; i < 4; ++i)
        clickCard(rice);
    QCOMPARE(m_section->cart().quantityOf(QStringLiteral("p-rice")), 3);
    QVERIFY(m_context->messages.isEmpty());
    clickCard(rice, "plus");
    QCOMPARE(m_section->cart().quantityOf(QStringLiteral("p-rice")), 3);
    // A scan of a product at its limit still clears the field and says nothing.
    QTest::keyClicks(m_section->scanner(), QStringLiteral("4006381333931"));
    QTest::keyClick(m_section->scanner(), Qt::Key_Return);
    QCOMPARE(m_section->cart().quantityOf(QStringLiteral("p-rice")), 3);
    QCOMPARE(m_section->scanner()->text(), QString());
    QVERIFY(m_context->messages.isEmpty());

    clickCard(rowOf(QStringLiteral("p-salt")));
    QCOMPARE(m_context->messages, QStringList{"Table Salt is out of stock."});
    QVERIFY(!m_section->cart().contains(QStringLiteral("p-salt")));
    // The focus went back to the field after the card taps.
    QTRY_COMPARE(QApplication::focusWidget(), m_section->scanner());
}

void tst_SalesTill::minusAtOneRemovesAndReAddGoesLast()
{
    clickCard(rowOf(QStringLiteral("p-milk")));
    clickCard(rowOf(QStringLiteral("p-soap")), "plus");
    clickCard(rowOf(QStringLiteral("p-soap")), "plus");
    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=1", "p-soap=2"}));

    clickCard(rowOf(QStringLiteral("p-milk")), "minus");
    QCOMPARE(cartIds(m_section->cart()), QStringList{"p-soap=2"});
    // The minus button of a card that is not in the cart does nothing, not even add.
    clickCard(rowOf(QStringLiteral("p-milk")), "minus");
    QCOMPARE(cartIds(m_section->cart()), QStringList{"p-soap=2"});

    clickCard(rowOf(QStringLiteral("p-milk")));
    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-soap=2", "p-milk=1"}));
    QCOMPARE(m_section->findChild<QLabel *>(QStringLiteral("cartSummaryLabel"))->text(),
             QStringLiteral("3 items selected"));
}

void tst_SalesTill::leavingSalesEmptiesCartAndField()
{
    clickCard(rowOf(QStringLiteral("p-milk")));
    QTest::keyClicks(m_section->scanner(), QStringLiteral("soap"));
    m_context->goToSection(DashboardSections::reports);
    QVERIFY(m_section->cart().isEmpty());
    QCOMPARE(m_section->scanner()->text(), QString());
    QCOMPARE(m_section->findChild<QLabel *>(QStringLiteral("cartSummaryLabel"))->text(),
             QStringLiteral("No products selected"));
    QVERIFY(!m_section->findChild<QPushButton *>(QStringLiteral("sellButton"))->isEnabled());

    // Away from Sales the field does not take the focus back.
    m_section->focusSalesScanner();
    m_context->window.setFocus();
    m_section->focusSalesScanner();
    QVERIFY(QApplication::focusWidget() != m_section->scanner());
}

void tst_SalesTill::checkoutPageCreditRuleAndWalkIn()
{
    m_context->appStore.customers().customers = {
        PersonRecord{QStringLiteral("c1"), QStringLiteral("b1"), QStringLiteral("Ada Obi"), QStringLiteral("0803 555 0101")},
        PersonRecord{QStringLiteral("c2"), QStringLiteral("b2"), QStringLiteral("Elsewhere"), QStringLiteral("1")},
        PersonRecord{QStringLiteral("c3"), QStringLiteral("b1"), QStringLiteral("No Phone"), QStringLiteral("  ")},
    };
    CheckoutScreen screen(m_context->appStore,
                          {{QStringLiteral("p-milk"), 2}, {QStringLiteral("p-rice"), 1}},
                          [this](double v) { return m_context->money(v); });
    screen.resize(900, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QSignalSpy completed(&screen, &CheckoutScreen::completed);

    QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("totalLabel"))->text(), QStringLiteral("₦15"));
    auto *customers = screen.findChild<QComboBox *>(QStringLiteral("customerCombo"));
    QCOMPARE(customers->count(), 3);
    QCOMPARE(customers->itemText(0), QStringLiteral("Walk-in / no saved customer"));
    QCOMPARE(customers->itemText(1), QStringLiteral("Ada Obi • 0803 555 0101"));
    QCOMPARE(customers->itemText(2), QStringLiteral("No Phone"));

    auto *method = screen.findChild<QComboBox *>(QStringLiteral("paymentMethodCombo"));
    // A stray wheel turn over the drop-down scrolls the page; it never changes the method.
    QWheelEvent wheel(QPointF(20, 10), method->mapToGlobal(QPointF(20, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(method, &wheel);
    QCOMPARE(method->currentText(), QStringLiteral("Cash"));
    method->setCurrentText(QStringLiteral("Credit"));
    QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("customerPickerLabel"))->text(),
             QStringLiteral("Customer (required for credit)"));
    auto *name = screen.findChild<QLineEdit *>(QStringLiteral("customerNameEdit"));
    auto *phone = screen.findChild<QLineEdit *>(QStringLiteral("customerPhoneEdit"));
    auto *complete = screen.findChild<QWidget *>(QStringLiteral("completeSaleButton"));

    // Blanks are no name: the page stays and says why.
    QTest::keyClicks(name, QStringLiteral("   "));
    QTest::keyClicks(phone, QStringLiteral("0803"));
    QTest::mouseClick(complete, Qt::LeftButton);
    QCOMPARE(completed.count(), 0);
    QCOMPARE(MessageBar::of(&screen)->currentText(),
             QStringLiteral("Enter the customer name and phone number for this credit sale."));

    // A saved customer fills both fields; walk-in empties them again.
    customers->setCurrentIndex(1);
    Q_EMIT customers->activated(1);
    QCOMPARE(name->text(), QStringLiteral("Ada Obi"));
    QCOMPARE(phone->text(), QStringLiteral("0803 555 0101"));
    customers->setCurrentIndex(0);
    Q_EMIT customers->activated(0);
    QCOMPARE(name->text(), QString());
    QCOMPARE(phone->text(), QString());

    QTest::keyClicks(name, QStringLiteral("  Bola  "));
    QTest::keyClicks(phone, QStringLiteral(" 0809 "));
    QTest::mouseClick(complete, Qt::LeftButton);
    QTest::mouseClick(complete, Qt::LeftButton); // a second press answers nothing more
    QCOMPARE(completed.count(), 1);
    const auto result = completed.first().first().value<CheckoutResult>();
    QCOMPARE(result.payment_method, QStringLiteral("Credit"));
    QCOMPARE(result.customer_name, QStringLiteral("Bola"));
    QCOMPARE(result.customer_phone, QStringLiteral("0809"));
}

void tst_SalesTill::sellOpensCheckoutAndBackKeepsCart()
{
    AppNavigator &navigator = m_context->screens;
    auto *dashboard = new QWidget;
    navigator.push(dashboard);
    clickCard(rowOf(QStringLiteral("p-milk")));
    clickCard(rowOf(QStringLiteral("p-rice")));
    QTest::mouseClick(m_section->findChild<QPushButton *>(QStringLiteral("sellButton")), Qt::LeftButton);
    QCOMPARE(navigator.depth(), 2);
    auto *page = qobject_cast<CheckoutScreen *>(navigator.top());
    QVERIFY(page);
    QCOMPARE(page->findChildren<QWidget *>(QStringLiteral("checkoutLine")).size(), 2);
    QVERIFY(m_section->checkoutBusy());

    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("backToSaleButton")), Qt::LeftButton);
    QCOMPARE(navigator.depth(), 1);
    QCOMPARE(cartIds(m_section->cart()), (QStringList{"p-milk=1", "p-rice=1"}));
    QVERIFY(!m_section->checkoutBusy());
    QVERIFY(m_context->messages.isEmpty());
}

void tst_SalesTill::checkoutAboveStockFailsWithoutBackend()
{
    LogCapture log;
    AppNavigator &navigator = m_context->screens;
    navigator.push(new QWidget);
    clickCard(rowOf(QStringLiteral("p-rice")));
    clickCard(rowOf(QStringLiteral("p-rice")));
    // Another till sold some rice meanwhile and the store now holds less than the cart.
    m_context->appStore.catalogue().productById(QStringLiteral("p-rice"))->quantity = 1;

    QTest::mouseClick(m_section->findChild<QPushButton *>(QStringLiteral("sellButton")), Qt::LeftButton);
    auto *page = qobject_cast<CheckoutScreen *>(navigator.top());
    QVERIFY(page);
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("completeSaleButton")), Qt::LeftButton);
    QTRY_COMPARE(m_context->messages, QStringList{SalesSection::checkoutFailedMessage});
    // The stock check answered before any request: a request (to a closed port here) would have
    // failed and left its "Ledgora checkout failed: " line.
    QVERIFY(log.lines().filter(QStringLiteral("Ledgora checkout failed")).isEmpty());
    QCOMPARE(navigator.depth(), 1);
    QCOMPARE(cartIds(m_section->cart()), QStringList{"p-rice=2"});
}

void tst_SalesTill::dashboardOpensCashierOnFocusedTill()
{
    // The real dashboard for the cashier: it opens on the till with the field focused.
    m_context->window.hide();
    AppNavigator &navigator = m_context->screens;
    auto *screen = new OwnerDashboardScreen(m_context->screenContext());
    navigator.replaceAll(screen);
    navigator.resize(1280, 800);
    navigator.show();
    navigator.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&navigator));
    auto *till = qobject_cast<SalesSection *>(screen->currentSectionWidget());
    QVERIFY(till);
    QTRY_COMPARE(QApplication::focusWidget(), till->scanner());

    queueScan(&navigator, QStringLiteral("5012345678900"));
    queueScan(&navigator, QStringLiteral("7622210449283"));
    QCoreApplication::processEvents();
    QCOMPARE(cartIds(till->cart()), (QStringList{"p-milk=1", "p-soap=1"}));

    // Away and back: the cart and the field are empty, and the field has the focus again.
    QTest::keyClicks(till->scanner(), QStringLiteral("soap"));
    screen->goToSection(DashboardSections::reports);
    QVERIFY(till->cart().isEmpty());
    QCOMPARE(till->scanner()->text(), QString());
    screen->goToSection(DashboardSections::sales);
    QTRY_COMPARE(QApplication::focusWidget(), till->scanner());
}

void tst_SalesTill::overviewTileStartsCart()
{
    m_context->window.hide();
    m_context->appStore.session().current_user->role = UserRole::owner;
    m_context->appStore.session().current_user->branch_id.clear();
    auto screen = std::make_unique<OwnerDashboardScreen>(m_context->screenContext());
    screen->resize(1280, 800);
    screen->show();
    auto *overview = qobject_cast<OverviewSection *>(screen->currentSectionWidget());
    QVERIFY(overview);
    QTest::mouseClick(overview->grid(), Qt::LeftButton, {}, overview->grid()->tileRect(0).center());
    auto *till = qobject_cast<SalesSection *>(screen->currentSectionWidget());
    QVERIFY(till);
    // The tile went to the till directly: the unit it added is still in the cart.
    QCOMPARE(cartIds(till->cart()), QStringList{"p-milk=1"});
}

QTEST_MAIN(tst_SalesTill)
#include "tst_sales_till.moc"
