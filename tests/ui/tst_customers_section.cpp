// The Customers section on a store filled in memory: the list and its order, the figures of a
// row and of an opened row, the purchase history, and the edit dialog; and adding a customer from
// the overview's quick action and from the section, on the dashboard signed in to the fake backend.

#include "CatalogueTestContext.h"
#include "SalesTestContext.h"

#include "features/customers/CustomerDetail.h"
#include "features/customers/CustomerRows.h"
#include "features/customers/CustomersSection.h"
#include "features/customers/EditCustomerDialog.h"
#include "features/dashboard/blocks/ExpandableRowsView.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "ui/widgets/PersonDialog.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/TextField.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

// Sales and payments are dated in minutes from this moment, so an expected text can be worked out
// from an offset: minute 100, bob's newest sale, is 10:40.
const QDateTime start(QDate(2025, 3, 1), QTime(9, 0));

// The customer may be linked by id, by phone or not at all, as both default to empty. The price
// goes in as one line of 2 at half the price: 10.0 becomes 2 × 5.0, so the total the section works
// out is the price given.
SaleTransaction sale(const QString &id, int minutesAfterStart, const QString &method, double price,
                     const QString &customerId = QString(), const QString &phone = QString())
{
    SaleTransaction s;
    s.id = id;
    s.branch_id = QStringLiteral("b1");
    s.payment_method = method;
    s.customer_id = customerId;
    s.customer_phone = phone;
    s.created_at = start.addSecs(60 * minutesAfterStart);
    s.lines = {SaleLine{QStringLiteral("Rice"), 2, price / 2, 1.0}};
    return s;
}

CreditPaymentRecord payment(const QString &saleId, double amount, int minutesAfterStart)
{
    CreditPaymentRecord p;
    p.sale_id = saleId;
    p.amount = amount;
    p.payment_method = QStringLiteral("Cash");
    p.created_at = start.addSecs(60 * minutesAfterStart);
    return p;
}

QStringList shownNames(CustomerRowsModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

QStringList labelTexts(QWidget *widget, const QString &objectName)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>(objectName))
        texts << label->text();
    return texts;
}

} // namespace

// Qt Test calls init and cleanup around each test function, and again around each data row, so a
// test starts with a fresh store and may change it freely. The section is built by the test
// through makeSection, after any change that must be there from the start.
class tst_CustomersSection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void listedByNameWithFigures();
    void openedRowShowsFiguresAndTwentyNewest();
    void customerWithoutSales();
    void openRowsSurviveStoreChanges();
    void emptyBranch();
    void editDialogChecksNameAndShowsFailure();
    void addCustomerOpensPersonDialog_data();
    void addCustomerOpensPersonDialog();

private:
    CustomersSection *makeSection();

    std::unique_ptr<SalesTestContext> m_context;
    CustomersSection *m_section = nullptr;
};

void tst_CustomersSection::init()
{
    m_context = std::make_unique<SalesTestContext>();
    AppStore &store = m_context->appStore;
    // Stored out of name order and with one customer of branch b2, so the list has to both sort
    // and filter. Bob's phone has blanks around and inside it.
    store.customers().customers = {
        PersonRecord{QStringLiteral("c-bob"), QStringLiteral("b1"), QStringLiteral("bob"), QStringLiteral(" 0803 111 ")},
        PersonRecord{QStringLiteral("c-alice"), QStringLiteral("b1"), QStringLiteral("Alice"), QString()},
        PersonRecord{QStringLiteral("c-other"), QStringLiteral("b2"), QStringLiteral("Other branch"), QString()},
        PersonRecord{QStringLiteral("c-alice2"), QStringLiteral("b1"), QStringLiteral("alice2"), QStringLiteral("0700")},
    };
    QList<SaleTransaction> sales;
    // bob: 25 sales by phone, the newest on credit and part paid.
    for (int i = 0; i < 24; ++i)
        sales.append(sale(QStringLiteral("bob-%1").arg(i), i, QStringLiteral("Cash"), 10.0, QString(),
                          QStringLiteral("0803-111")));
    // It falls at minute 100, the cash sales at minutes 0 to 23. It is tied to bob by id and those
    // by the phone "0803-111", which has to match the stored " 0803 111 " although the separators
    // differ.
    sales.append(sale(QStringLiteral("bob-credit"), 100, QStringLiteral("Credit"), 100.0, QStringLiteral("c-bob")));
    // alice2: one card sale and one settled credit sale.
    sales.append(sale(QStringLiteral("a2-card"), 30, QStringLiteral("Card / POS"), 40.0, QStringLiteral("c-alice2")));
    // The method is in lower case here and capitalised in bob's sale, and both have to count as
    // credit. This sale carries a phone and the card sale an id, so her total of 100 needs both
    // ways of matching.
    sales.append(sale(QStringLiteral("a2-credit"), 40, QStringLiteral("credit"), 60.0, QString(), QStringLiteral("0700")));
    store.till().sales = sales;
    // Payments of 30 and 20 against the sale of 100 leave bob owing 50; the 60 for alice2 covers
    // her credit sale in full and leaves 0.
    store.customers().credit_payments = {payment(QStringLiteral("bob-credit"), 30, 110),
                                         payment(QStringLiteral("bob-credit"), 20, 120),
                                         payment(QStringLiteral("a2-credit"), 60, 50)};
}

// The section goes first, while the context it was built on still exists. Deleting null does
// nothing, which covers a test that made no section, and clearing the pointer prevents a second
// delete.
void tst_CustomersSection::cleanup()
{
    delete m_section;
    m_section = nullptr;
    m_context.reset();
}

CustomersSection *tst_CustomersSection::makeSection()
{
    m_section = new CustomersSection(*m_context);
    m_context->host(m_section);
    m_context->window.show();
    return m_section;
}

void tst_CustomersSection::listedByNameWithFigures()
{
    CustomersSection *section = makeSection();
    CustomerRowsModel *model = section->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(shownNames(model), (QStringList{"Alice", "alice2", "bob"}));
    auto cell = [model](int row, int role) { return model->index(row, 0).data(role).toString(); };

    QCOMPARE(cell(0, CustomerRowsModel::SubtitleRole), QStringLiteral("0 purchases"));
    QCOMPARE(cell(0, CustomerRowsModel::TotalTextRole), QStringLiteral("₦0"));
    QCOMPARE(cell(0, CustomerRowsModel::DebtTextRole), QStringLiteral("No outstanding debt"));

    QCOMPARE(cell(1, CustomerRowsModel::SubtitleRole),
             QStringLiteral("0700 • 2 purchases • Last ") + DashboardContext::date(start.addSecs(40 * 60)));
    QCOMPARE(cell(1, CustomerRowsModel::TotalTextRole), QStringLiteral("₦100"));
    QCOMPARE(cell(1, CustomerRowsModel::DebtTextRole), QStringLiteral("No outstanding debt"));

    // The phone trimmed; 25 matching sales counted in full; cash, card and credit spent alike.
    QCOMPARE(cell(2, CustomerRowsModel::SubtitleRole),
             QStringLiteral("0803 111 • 25 purchases • Last ") + DashboardContext::date(start.addSecs(100 * 60)));
    // 24 cash sales of 10 make 240, and the credit sale adds its full 100 although half of it is
    // still unpaid.
    QCOMPARE(cell(2, CustomerRowsModel::TotalTextRole), QStringLiteral("₦340"));
    QCOMPARE(cell(2, CustomerRowsModel::DebtTextRole), QStringLiteral("Owes ₦50"));
    QVERIFY(model->index(2, 0).data(CustomerRowsModel::OwesRole).toBool());
    QVERIFY(!section->showsEmptyMessage());
}

void tst_CustomersSection::openedRowShowsFiguresAndTwentyNewest()
{
    CustomersSection *section = makeSection();
    ExpandableRowsView *view = section->view();
    const int bob = view->rowOf(QStringLiteral("c-bob"));
    view->toggleRow(bob);
    auto *detail = qobject_cast<CustomerDetail *>(view->detailWidget(bob));
    QVERIFY(detail);
    QCOMPARE(section->expandedCustomers(), QSet<QString>{QStringLiteral("c-bob")});

    // In order: spent, still owed and repaid. The last two are both 50 here (100 - 50, and 30 +
    // 20); openRowsSurviveStoreChanges tells them apart with 0 and 100.
    QCOMPARE(labelTexts(detail, QStringLiteral("customerMetricValue")), (QStringList{"₦340", "₦50", "₦50"}));
    QCOMPARE(labelTexts(detail, QStringLiteral("customerLastPurchase")),
             QStringList{QStringLiteral("Last purchase: ") + DashboardContext::dateTime(start.addSecs(100 * 60))});
    // Bob's 25 sales are cut to the limit here, while the count in his row still covers all of
    // them.
    QCOMPARE(detail->historyEntries(), CustomerDetail::historyLimit);
    QCOMPARE(labelTexts(detail, QStringLiteral("purchaseHistoryHeading")), QStringList{"Purchase history"});
    // The newest first: the part-paid credit sale owes the rest, in red.
    QCOMPARE(labelTexts(detail, QStringLiteral("customerHistoryStatus")), QStringList{"Owes ₦50"});
    const QStringList titles = [detail] {
        QStringList texts;
        for (QWidget *entry : detail->findChildren<QWidget *>(QStringLiteral("customerHistoryEntry")))
            texts << entry->accessibleName();
        return texts;
    }();
    QCOMPARE(titles.first(), QStringLiteral("₦100 • Credit"));
    QCOMPARE(titles.last(), QStringLiteral("₦10 • Cash"));

    // A settled credit sale reads "Paid".
    const int alice2 = view->rowOf(QStringLiteral("c-alice2"));
    // Bob's row stays open while this one opens. The card sale has no status label, which is why a
    // list of one is expected for her two sales.
    view->toggleRow(alice2);
    QCOMPARE(labelTexts(view->detailWidget(alice2), QStringLiteral("customerHistoryStatus")), QStringList{"Paid"});

    // To assistive technology the list is its rows, each open one followed by its detail: two rows
    // open, two details among the children, each where it belongs and found back at its place.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), view->model()->rowCount() + 2);
    QStringList order;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *item = list->child(i);
        QVERIFY(item);
        QCOMPARE(list->indexOfChild(item), i);
        // A detail is told from a row by its widget: an accessible row has no object behind it, so
        // it matches neither detail.
        order << (item->object() == view->detailWidget(bob)      ? QStringLiteral("detail bob")
                  : item->object() == view->detailWidget(alice2) ? QStringLiteral("detail alice2")
                                                                 : QStringLiteral("row"));
        if (!item->object()) {
            // The bound is tested first, since the last child has nothing after it. A row has to
            // report itself expanded exactly when the next child is a detail.
            const bool followedByDetail = i + 1 < list->childCount() && list->child(i + 1)->object();
            QCOMPARE(bool(item->state().expanded), followedByDetail);
        }
    }
    // A detail comes one place after its row, and an open row above pushes it down by one more.
    // With alice2 in row 1 and bob in row 2, her detail is at 1 + 1 = 2 and his at 2 + 2 = 4.
    QCOMPARE(order.indexOf(QStringLiteral("detail bob")), bob + (alice2 < bob ? 2 : 1));
    QCOMPARE(order.indexOf(QStringLiteral("detail alice2")), alice2 + (bob < alice2 ? 2 : 1));
    // A row's action opens and closes it.
    QAccessibleInterface *bobRow = list->child(order.indexOf(QStringLiteral("detail bob")) - 1);
    QVERIFY(bobRow->actionInterface());
    bobRow->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!view->detailWidget(bob));
    // Closing took away the child below bob's row and nothing above it, so his row is still at 2 +
    // 1 = 3, counting the open detail of alice2.
    bobRow = list->child(bob + (alice2 < bob ? 1 : 0));
    bobRow->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(view->detailWidget(bob));

    view->toggleRow(bob);
    QVERIFY(!view->detailWidget(bob));
    QCOMPARE(section->expandedCustomers(), QSet<QString>{QStringLiteral("c-alice2")});
}

void tst_CustomersSection::customerWithoutSales()
{
    CustomersSection *section = makeSection();
    ExpandableRowsView *view = section->view();
    const int alice = view->rowOf(QStringLiteral("c-alice"));
    view->toggleRow(alice);
    auto *detail = qobject_cast<CustomerDetail *>(view->detailWidget(alice));
    QVERIFY(detail);
    // This counts sales and gives 0, yet one "customerHistoryEntry" widget exists below: it holds
    // the sentence shown in place of a history.
    QCOMPARE(detail->historyEntries(), 0);
    QCOMPARE(labelTexts(detail, QStringLiteral("customerLastPurchase")), QStringList{"No linked purchases yet."});
    QVERIFY(labelTexts(detail, QStringLiteral("purchaseHistoryHeading")).isEmpty());
    const QList<QWidget *> entries = detail->findChildren<QWidget *>(QStringLiteral("customerHistoryEntry"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0]->accessibleName(), QStringLiteral("No sales linked to this customer yet."));
}

void tst_CustomersSection::openRowsSurviveStoreChanges()
{
    CustomersSection *section = makeSection();
    ExpandableRowsView *view = section->view();
    view->toggleRow(view->rowOf(QStringLiteral("c-bob")));

    // A repayment arrives and a customer is added before bob: the same customer stays open, with
    // fresh figures.
    AppStore &store = m_context->appStore;
    store.customers().credit_payments.append(payment(QStringLiteral("bob-credit"), 50, 130));
    store.customers().customers.append(
        PersonRecord{QStringLiteral("c-ada"), QStringLiteral("b1"), QStringLiteral("Ada"), QString()});
    // The lists were changed in place, so the section hears of it through this call; without it
    // the row and its open detail would keep the old figures.
    store.notifyListeners();

    const int bob = view->rowOf(QStringLiteral("c-bob"));
    // The order is now Ada, Alice, alice2, bob, so he moves from row 2 to row 3. The open state
    // has to follow the customer id: kept by row number, it would now open alice2 instead.
    QCOMPARE(bob, 3);
    QWidget *detail = view->detailWidget(bob);
    QVERIFY(detail);
    QCOMPARE(labelTexts(detail, QStringLiteral("customerMetricValue")), (QStringList{"₦340", "₦0", "₦100"}));
    QCOMPARE(section->model()->index(bob, 0).data(CustomerRowsModel::DebtTextRole).toString(),
             QStringLiteral("No outstanding debt"));
}

void tst_CustomersSection::emptyBranch()
{
    // None of the customers in the store belongs to b3. It is set before the section is built, so
    // the section starts out empty.
    m_context->appStore.business().active_branch_id = QStringLiteral("b3");
    CustomersSection *section = makeSection();
    QVERIFY(section->showsEmptyMessage());
    auto *message = section->findChild<EmptyMessage *>(QStringLiteral("customersEmptyMessage"));
    QVERIFY(message);
    QCOMPARE(message->text(), QStringLiteral("No customers yet."));
}

void tst_CustomersSection::editDialogChecksNameAndShowsFailure()
{
    makeSection();
    const PersonRecord bob = m_context->appStore.customers().customers.first();
    EditCustomerDialog dialog(*m_context, bob, &m_context->window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit customer"));
    QCOMPARE(dialog.nameField()->text(), QStringLiteral("bob"));
    // The field gives the phone as stored, with its blanks, unlike the list row, which trims it.
    QCOMPARE(dialog.phoneField()->text(), QStringLiteral(" 0803 111 "));
    dialog.show();

    // Blanks alone count as no name. The error is read right after save returns, so this check
    // cannot wait for an answer from the backend.
    dialog.nameField()->setText(QStringLiteral("   "));
    dialog.save();
    QCOMPARE(dialog.errorText(), QStringLiteral("Customer name is required."));
    QVERIFY(dialog.isVisible());

    // The store's backend cannot be reached: the update fails and the dialog says so and stays.
    QSignalSpy closed(&dialog, &QDialog::finished);
    dialog.nameField()->setText(QStringLiteral("Bob Ade"));
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.errorText(), QStringLiteral("Could not update this customer."), 10000);
    QVERIFY(dialog.isVisible());
    // QDialog sends finished whenever it is accepted or rejected, so an empty spy shows that the
    // failed update did not close the dialog even for a moment.
    QCOMPARE(closed.size(), 0);
}

void tst_CustomersSection::addCustomerOpensPersonDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("section");
    QTest::newRow("overview quick action") << QStringLiteral("quickAction_AddCustomer") << DashboardSections::overview;
    QTest::newRow("section header") << QStringLiteral("addCustomerButton") << DashboardSections::customers;
}

void tst_CustomersSection::addCustomerOpensPersonDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, section);
    storetest::StoreTestBed bed;
    bed.signInAndLoad();
    AppNavigator screens;
    OwnerDashboardScreen screen(ScreenContext{bed.store, screens});
    screen.resize(1280, 800);
    screen.show();
    screen.goToSection(section);
    // Searched in the current section and not in the whole screen, so that a button of a hidden
    // section cannot be taken for it.
    auto *clicked = screen.currentSectionWidget()->findChild<QAbstractButton *>(button);
    QVERIFY(clicked);
    QVERIFY(clicked->isVisible());

    QString title;
    bool opened = false;
    // Has to be registered before the click: the dialog is filled and saved while the click is
    // being handled, and opened is checked on the very next line.
    onNextDialog<PersonDialog>(
        [&title](PersonDialog *dialog) {
            title = dialog->title();
            dialog->nameField()->setText(QStringLiteral(" Ngozi Eze "));
            dialog->phoneField()->setText(QStringLiteral(" 0803 555 0101 "));
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        },
        &opened);
    QTest::mouseClick(clicked, Qt::LeftButton);
    QVERIFY(opened);
    QCOMPARE(title, QStringLiteral("Add customer"));

    // Listed at once in the branch's customers, and inserted in the background.
    const QList<PersonRecord> customers = bed.store.customers().branchCustomers();
    // The blanks around both texts are gone, and those inside the phone are kept.
    QVERIFY(std::any_of(customers.begin(), customers.end(), [](const PersonRecord &c) {
        return c.name == QLatin1String("Ngozi Eze") && c.phone == QLatin1String("0803 555 0101");
    }));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&bed] {
            const QJsonArray rows = bed.fake.table(QStringLiteral("customers"));
            return std::any_of(rows.begin(), rows.end(), [](const QJsonValue &row) {
                return row[QStringLiteral("name")].toString() == QLatin1String("Ngozi Eze");
            });
        }(),
        5000);
    screen.goToSection(DashboardSections::customers);
    auto *customersSection = qobject_cast<CustomersSection *>(screen.currentSectionWidget());
    QVERIFY(customersSection);
    QVERIFY(customersSection->view()->rowOf(customers.last().id) >= 0);
}

QTEST_MAIN(tst_CustomersSection)
#include "tst_customers_section.moc"
