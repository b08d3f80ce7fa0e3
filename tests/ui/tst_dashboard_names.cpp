// Every control of the dashboard can be found by assistive technology under a name: the sidebar,
// the header and each of the owner's sections as it first appears, with a sale in the cart so the
// till's cart controls show too, and the checkout page opened from it. An opened row of Credit and
// of Customers is reached through the accessibility tree itself, down to its main action.

#include "AccessibleNames.h"
#include "AppTestBed.h"

#include "features/credit/CreditSection.h"
#include "features/customers/CustomersSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "features/dashboard/blocks/ExpandableRowsView.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/SalesSection.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

class tst_DashboardNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void everySection_data();
    void everySection();
};

void tst_DashboardNames::everySection_data()
{
    QTest::addColumn<QString>("section");
    for (const QString &name : DashboardSections::forRole(UserRole::owner))
        QTest::newRow(qPrintable(name)) << name;
}

void tst_DashboardNames::everySection()
{
    QFETCH(QString, section);
    AppTestBed bed;
    QVERIFY(bed.signIn());
    OwnerDashboardScreen *dashboard = bed.dashboard();
    QVERIFY(dashboard);
    dashboard->goToSection(section);
    QTRY_VERIFY(dashboard->section(section));
    QCoreApplication::processEvents();
    QVERIFY(focusableControls(dashboard) > 3);
    if (section == DashboardSections::sales) {
        // The till with a sale in its cart: the cart bar's summary and its "Sell" button (which
        // takes no focus, so the walk below would pass it by) come alive only then.
        auto *till = qobject_cast<SalesSection *>(dashboard->section(section));
        QVERIFY(till);
        const Product *rice = nullptr;
        for (const Product &product : bed.store->catalogue().products) {
            if (product.name == QLatin1String("Rice"))
                rice = &product;
        }
        QVERIFY(rice);
        QVERIFY(till->addToCart(*rice));
        QVERIFY(till->addToCart(*rice));
        QCOMPARE(till->cart().itemCount(), 2);
        QCoreApplication::processEvents();
        auto *sell = dashboard->findChild<QPushButton *>(QStringLiteral("sellButton"));
        QVERIFY(sell && sell->isEnabled() && sell->isVisibleTo(dashboard));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(sell);
        QVERIFY(accessible && !accessible->text(QAccessible::Name).trimmed().isEmpty());
        auto *summary = dashboard->findChild<QLabel *>(QStringLiteral("cartSummaryLabel"));
        QVERIFY(summary && !summary->text().isEmpty());
    }
    // An opened row's detail is part of the accessibility tree, its main action found by name.
    const QMap<QString, QString> rowAction{{DashboardSections::credit, QStringLiteral("Record payment")},
                                           {DashboardSections::customers, QStringLiteral("Edit customer")}};
    if (rowAction.contains(section)) {
        auto *view = dashboard->section(section)->findChild<ExpandableRowsView *>();
        QVERIFY(view && view->model() && view->model()->rowCount() > 0);
        QVERIFY(!reachableByName(dashboard, rowAction[section], QAccessible::Button));
        view->toggleRow(0);
        QCoreApplication::processEvents();
        QVERIFY(view->detailWidget(0));
        QAccessibleInterface *action = reachableByName(dashboard, rowAction[section], QAccessible::Button);
        QVERIFY2(action, qPrintable(rowAction[section]));
        QVERIFY(action->actionInterface());
    }
    const QStringList unnamed = unnamedControls(dashboard);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

    if (section == DashboardSections::sales) {
        // F12 at the till opens checkout: every field there carries its label.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        auto *checkout = bed.top<CheckoutScreen>();
        QVERIFY(checkout);
        QCoreApplication::processEvents();
        const QStringList unnamedOnCheckout = unnamedControls(checkout);
        QVERIFY2(unnamedOnCheckout.isEmpty(), qPrintable(unnamedOnCheckout.join(QStringLiteral(", "))));
        for (const auto &[name, role] :
             {std::pair{QStringLiteral("Payment method"), QAccessible::ComboBox},
              std::pair{QStringLiteral("Amount received"), QAccessible::EditableText},
              std::pair{QStringLiteral("Customer (optional)"), QAccessible::ComboBox},
              std::pair{QStringLiteral("Customer name (optional)"), QAccessible::EditableText},
              std::pair{QStringLiteral("Phone number (optional)"), QAccessible::EditableText},
              std::pair{QStringLiteral("Complete sale"), QAccessible::Button}}) {
            // A drop-down reads its value as its name; its label is given by the label relation.
            QVERIFY2(role == QAccessible::ComboBox ? reachableByLabel(checkout, name, role)
                                                   : reachableByName(checkout, name, role),
                     qPrintable(name));
        }
        // Credit: the fields take the credit labels, and answer to them.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        QCOMPARE(checkout->paymentMethod(), QStringLiteral("Credit"));
        QVERIFY(reachableByName(checkout, QStringLiteral("Customer name"), QAccessible::EditableText));
        QVERIFY(reachableByName(checkout, QStringLiteral("Phone number"), QAccessible::EditableText));
    }
}

QTEST_MAIN(tst_DashboardNames)
#include "tst_dashboard_names.moc"
