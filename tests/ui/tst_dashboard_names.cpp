// Every control of the dashboard can be found by assistive technology under a name: the sidebar,
// the header and each of the owner's sections as it first appears, with a sale in the cart so the
// till's cart controls show too.

#include "AccessibleNames.h"
#include "AppTestBed.h"

#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "features/till/SalesSection.h"

#include <QAccessible>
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
    const QStringList unnamed = unnamedControls(dashboard);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

QTEST_MAIN(tst_DashboardNames)
#include "tst_dashboard_names.moc"
