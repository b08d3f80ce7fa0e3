#include "SalesTestContext.h"

#include "core/models/Clock.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "features/dashboard/blocks/SaleRowsView.h"
#include "features/history/HistorySection.h"
#include "features/history/ReturnDialog.h"
#include "features/reports/ReportsSection.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/TextField.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

// Monday 18 March 2024, 15:00 local time.
const QDateTime now(QDate(2024, 3, 18), QTime(15, 0));

SaleTransaction sale(const QString &id, const QDateTime &when, const QString &cashier = QStringLiteral("u-cashier"),
                     const QString &method = QStringLiteral("Cash"), const QString &branch = QStringLiteral("b1"))
{
    SaleTransaction s;
    s.id = id;
    s.branch_id = branch;
    s.cashier_id = cashier;
    s.cashier_name = cashier == QStringLiteral("u-cashier") ? QStringLiteral("Cleo Cashier") : QStringLiteral("Mo Manager");
    s.payment_method = method;
    s.created_at = when;
    s.lines = {SaleLine{QStringLiteral("Rice"), 2, 5.0, 3.0}, SaleLine{QStringLiteral("Salt"), 1, 4.0, 1.5}};
    return s;
}

QStringList shownIds(SaleRowsModel *model)
{
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->index(row, 0).data(SaleRowsModel::SaleIdRole).toString();
    return ids;
}

} // namespace

class tst_SalesHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void historyRowsAndFigures();
    void periodsAndChosenDay();
    void openRowsSurviveRebuilds();
    void reportsCashierFilterAndTotal();
    void reportsEmpty();
    void returnsShowUnderTheSaleAndCountNet();
    void returnDialogOffersWhatIsLeft();

private:
    std::unique_ptr<SalesTestContext> m_context;
};

void tst_SalesHistory::init()
{
    Clock::setInstance(std::make_unique<FixedClock>(now));
    m_context = std::make_unique<SalesTestContext>();
    SaleTransaction credit = sale(QStringLiteral("s-credit"), now.addSecs(-3600), QStringLiteral("u-cashier"),
                                  QStringLiteral("Credit"));
    credit.credit_customer_name = QStringLiteral("Ada Obi");
    credit.credit_customer_phone = QStringLiteral("0803");
    credit.receipt_no = 42;
    SaleTransaction lower = sale(QStringLiteral("s-lower"), now.addSecs(-1800), QStringLiteral("u-manager"),
                                 QStringLiteral("credit"));
    lower.credit_customer_name = QStringLiteral("Bola");
    SaleTransaction single = sale(QStringLiteral("s-single"), now.addSecs(-60));
    single.lines = {SaleLine{QStringLiteral("Soap"), 1, 2.5, 1.0}};
    single.cash_received = 5.0;
    m_context->appStore.till().sales = {
        sale(QStringLiteral("s-lastweek"), QDateTime(QDate(2024, 3, 11), QTime(15, 30))),
        sale(QStringLiteral("s-morning"), QDateTime(QDate(2024, 3, 18), QTime(8, 5))),
        sale(QStringLiteral("s-other-branch"), now.addSecs(-10), QStringLiteral("u-cashier"), QStringLiteral("Cash"),
             QStringLiteral("b2")),
        credit,
        lower,
        single,
        sale(QStringLiteral("s-march1"), QDateTime(QDate(2024, 3, 1), QTime(0, 0))),
    };
}

void tst_SalesHistory::cleanup()
{
    m_context.reset();
    Clock::setInstance(nullptr);
    HistorySection::setDatePicker(nullptr);
    ReturnDialog::setPrompt(nullptr);
}

namespace {

// s-credit (Rice ×2 at 5, Salt ×1 at 4, owing 14) after one rice came back and went off the debt.
void returnOneRice(AppStore &store)
{
    for (SaleTransaction &s : store.till().sales) {
        if (s.id != QStringLiteral("s-credit"))
            continue;
        s.lines[0].id = QStringLiteral("i-rice");
        s.lines[1].id = QStringLiteral("i-salt");
        SaleReturnRecord back;
        back.id = QStringLiteral("r1");
        back.amount = 5.0;
        back.debt_reduction = 5.0;
        back.refund_method = QStringLiteral("Cash");
        back.reason = QStringLiteral("Torn bag");
        back.created_at = now.addSecs(-600);
        back.lines = {SaleReturnLine{QStringLiteral("i-rice"), QStringLiteral("Rice"), 1, 5.0, 3.0, true}};
        s.returns = {back};
    }
    store.notifyListeners();
}

} // namespace

void tst_SalesHistory::returnsShowUnderTheSaleAndCountNet()
{
    auto *history = new HistorySection(*m_context);
    m_context->host(history);
    QAbstractItemModelTester tester(history->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    returnOneRice(m_context->appStore);

    // The sale reads as rung up, less the return, net: 14 - 5, cost 7.50 - 3 (the rice went back
    // to stock).
    const QModelIndex credit = history->model()->index(2, 0);
    QCOMPARE(credit.data().toString(), QStringLiteral("14:00 • 3 items, 1 returned • ₦14 − ₦5 = ₦9"));
    QCOMPARE(credit.data(SaleRowsModel::CostTextRole).toString(), QStringLiteral("Cost ₦4.50"));
    QCOMPARE(credit.data(SaleRowsModel::ProfitTextRole).toString(), QStringLiteral("Profit ₦4.50"));
    // Lines, the return, the receipt; a cashier is offered no return.
    QCOMPARE(history->model()->rowCount(credit), 4);
    const QModelIndex back = history->model()->index(2, 0, credit);
    QVERIFY(back.data(SaleRowsModel::ReturnRowRole).toBool());
    QCOMPARE(back.data().toString(), QStringLiteral("Returned Rice ×1 • Torn bag"));
    QCOMPARE(back.data(SaleRowsModel::AmountTextRole).toString(), QStringLiteral("−₦5"));
    QVERIFY(history->model()->index(3, 0, credit).data(SaleRowsModel::ReceiptRowRole).toBool());

    // A manager is offered to take back the rest; the dialog gets the sale and what it owes.
    m_context->appStore.session().current_user->role = UserRole::manager;
    m_context->appStore.notifyListeners();
    QCOMPARE(history->model()->rowCount(credit), 5);
    const QModelIndex offer = history->model()->index(4, 0, credit);
    QVERIFY(offer.data(SaleRowsModel::ReturnActionRowRole).toBool());
    QCOMPARE(offer.data(SaleRowsModel::AmountTextRole).toString(), QStringLiteral("Return items"));
    QString askedFor;
    double owed = -1;
    ReturnDialog::setPrompt([&](QWidget *, const SaleTransaction &sale, double stillOwed,
                                const std::function<QString(double)> &) -> std::optional<ReturnDialog::Choice> {
        askedFor = sale.id;
        owed = stillOwed;
        return ReturnDialog::Choice{{{QStringLiteral("i-salt"), 1, false}}, QStringLiteral("Cash"), QStringLiteral("Wet")};
    });
    m_context->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_context->window));
    history->view()->toggleRow(2);
    QTest::mouseClick(history->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      history->view()->visualRect(offer).center());
    QCOMPARE(askedFor, QStringLiteral("s-credit"));
    QCOMPARE(owed, 9.0);
    // This store's backend is not there: the return is sent and its failure told.
    QTRY_COMPARE(m_context->messages, QStringList{QStringLiteral("Could not record this return. Please try again.")});
    QVERIFY(!history->isReturning());

    // Everything taken back: nothing left to offer.
    m_context->appStore.till().sales[3].returns[0].lines.append(
        SaleReturnLine{QStringLiteral("i-rice"), QStringLiteral("Rice"), 1, 5.0, 3.0, true});
    m_context->appStore.till().sales[3].returns[0].lines.append(
        SaleReturnLine{QStringLiteral("i-salt"), QStringLiteral("Salt"), 1, 4.0, 1.5, false});
    m_context->appStore.notifyListeners();
    QCOMPARE(history->model()->rowCount(history->model()->index(2, 0)), 4);

    // The daily report counts the sale net too.
    auto *reports = new ReportsSection(*m_context);
    m_context->host(reports);
    QCOMPARE(reports->dailyTotal(), 2.5 + 14 + 0 + 14);
}

void tst_SalesHistory::returnDialogOffersWhatIsLeft()
{
    returnOneRice(m_context->appStore);
    const SaleTransaction sale = m_context->appStore.till().sales[3];
    QCOMPARE(sale.id, QStringLiteral("s-credit"));
    ReturnDialog dialog(sale, 9.0, [this](double v) { return m_context->money(v); });

    // Rice: one of two left; salt: its one.
    QCOMPARE(dialog.quantityBox(0)->maximum(), 1);
    QCOMPARE(dialog.quantityBox(1)->maximum(), 1);
    QCOMPARE(dialog.quantityBox(0)->accessibleName(), QStringLiteral("Quantity to return: Rice"));
    QCOMPARE(dialog.restockBox(1)->accessibleName(), QStringLiteral("Back to stock: Salt"));
    QCOMPARE(dialog.methodBox()->count(), 3);
    QVERIFY(!dialog.returnButton()->isEnabled());
    QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("Choose the items to take back."));

    // Both: 9 worth, all of it off the 9 still owed. A reason is needed before it can be sent.
    dialog.quantityBox(0)->setValue(1);
    dialog.quantityBox(1)->setValue(1);
    dialog.restockBox(1)->setChecked(false);
    QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("Worth ₦9 • Off the debt ₦9 • Refund ₦0"));
    QVERIFY(!dialog.returnButton()->isEnabled());
    QTest::keyClicks(dialog.reasonField()->lineEdit(), QStringLiteral("  Wrong size "));
    QVERIFY(dialog.returnButton()->isEnabled());
    dialog.methodBox()->setCurrentIndex(1);
    const ReturnDialog::Choice choice = dialog.choice();
    QCOMPARE(choice.lines.size(), 2);
    QCOMPARE(choice.lines[0].saleItemId, QStringLiteral("i-rice"));
    QVERIFY(choice.lines[0].restock);
    QCOMPARE(choice.lines[1].saleItemId, QStringLiteral("i-salt"));
    QVERIFY(!choice.lines[1].restock);
    QCOMPARE(choice.method, QStringLiteral("Bank Transfer"));
    QCOMPARE(choice.reason, QStringLiteral("Wrong size"));

    // Owing only 4: the rest is paid back. A line taken back in full offers nothing.
    ReturnDialog lessOwed(sale, 4.0, [this](double v) { return m_context->money(v); });
    lessOwed.quantityBox(0)->setValue(1);
    lessOwed.quantityBox(1)->setValue(1);
    QCOMPARE(lessOwed.summaryLabel()->text(), QStringLiteral("Worth ₦9 • Off the debt ₦4 • Refund ₦5"));
    SaleTransaction allBack = sale;
    allBack.returns[0].lines[0].quantity = 2;
    ReturnDialog rest(allBack, 0.0, [this](double v) { return m_context->money(v); });
    QVERIFY(!rest.quantityBox(0));
    QVERIFY(rest.quantityBox(1));
}

void tst_SalesHistory::historyRowsAndFigures()
{
    auto *history = new HistorySection(*m_context);
    m_context->host(history);
    QAbstractItemModelTester tester(history->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Today's sales of the branch, newest first (the reverse of the store's order).
    QCOMPARE(shownIds(history->model()),
             (QStringList{"s-single", "s-lower", "s-credit", "s-morning"}));
    const QModelIndex single = history->model()->index(0, 0);
    QCOMPARE(single.data().toString(), QStringLiteral("14:59 • 1 item • ₦2.50"));
    // Paid with more than its total: what was handed over and the change.
    QCOMPARE(single.data(SaleRowsModel::SubtitleRole).toString(),
             QStringLiteral("Cleo Cashier • Cash • Received ₦5 • Change ₦2.50 • 2024-03-18"));
    QCOMPARE(single.data(SaleRowsModel::CostTextRole).toString(), QStringLiteral("Cost ₦1"));
    QCOMPARE(single.data(SaleRowsModel::ProfitTextRole).toString(), QStringLiteral("Profit ₦1.50"));

    const QModelIndex credit = history->model()->index(2, 0);
    QCOMPARE(credit.data().toString(), QStringLiteral("14:00 • 3 items • ₦14"));
    QCOMPARE(credit.data(SaleRowsModel::SubtitleRole).toString(),
             QStringLiteral("Cleo Cashier • Credit • Ada Obi • 0803 • 2024-03-18"));
    QCOMPARE(credit.data(SaleRowsModel::CostTextRole).toString(), QStringLiteral("Cost ₦7.50"));
    QCOMPARE(credit.data(SaleRowsModel::ProfitTextRole).toString(), QStringLiteral("Profit ₦6.50"));
    // Stored as "credit": shown as stored, without the credit form.
    QCOMPARE(history->model()->index(1, 0).data(SaleRowsModel::SubtitleRole).toString(),
             QStringLiteral("Mo Manager • credit • 2024-03-18"));

    // Opened, a row lists its lines in stored order, then its receipt number and the print action.
    QCOMPARE(history->model()->rowCount(credit), 3);
    const QModelIndex receipt = history->model()->index(2, 0, credit);
    QVERIFY(receipt.data(SaleRowsModel::ReceiptRowRole).toBool());
    QCOMPARE(receipt.data().toString(), QStringLiteral("Receipt No. 42"));
    QCOMPARE(receipt.data(SaleRowsModel::AmountTextRole).toString(), QStringLiteral("Print receipt"));
    QCOMPARE(receipt.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Print receipt"));
    QCOMPARE(receipt.data(SaleRowsModel::SaleIdRole).toString(), QStringLiteral("s-credit"));
    QCOMPARE(history->model()->index(0, 0, credit).data().toString(), QStringLiteral("Rice ×2"));
    QCOMPARE(history->model()->index(0, 0, credit).data(SaleRowsModel::AmountTextRole).toString(), QStringLiteral("₦10"));
    QCOMPARE(history->model()->index(1, 0, credit).data().toString(), QStringLiteral("Salt ×1"));

    QCOMPARE(history->filteredHistorySales().size(), 4);
    QCOMPARE(history->filteredHistorySales().first().id, QStringLiteral("s-morning")); // store order
}

void tst_SalesHistory::periodsAndChosenDay()
{
    auto *history = new HistorySection(*m_context);
    m_context->host(history);
    auto *weekly = history->findChild<QPushButton *>(QStringLiteral("weeklyChipButton"));
    auto *monthly = history->findChild<QPushButton *>(QStringLiteral("monthlyChipButton"));
    auto *daily = history->findChild<QPushButton *>(QStringLiteral("dailyChipButton"));
    auto *dateChip = history->findChild<QPushButton *>(QStringLiteral("searchDateChipButton"));
    QVERIFY(daily->isChecked());
    QCOMPARE(dateChip->text(), QStringLiteral("Search date"));

    QTest::mouseClick(weekly, Qt::LeftButton);
    QCOMPARE(shownIds(history->model()).last(), QStringLiteral("s-lastweek"));
    QVERIFY(weekly->isChecked() && !daily->isChecked());
    QTest::mouseClick(monthly, Qt::LeftButton);
    QCOMPARE(shownIds(history->model()),
             (QStringList{"s-march1", "s-single", "s-lower", "s-credit", "s-morning", "s-lastweek"}));

    // A chosen day replaces the period; the picker opens on today when no day is chosen yet.
    QDate offered;
    HistorySection::setDatePicker([&offered](QWidget *, QDate initial) {
        offered = initial;
        return std::optional<QDate>(QDate(2024, 3, 11));
    });
    QTest::mouseClick(dateChip, Qt::LeftButton);
    QCOMPARE(offered, QDate(2024, 3, 18));
    QCOMPARE(shownIds(history->model()), QStringList{"s-lastweek"});
    QCOMPARE(dateChip->text(), QStringLiteral("2024-03-11"));
    QVERIFY(monthly->isChecked());

    // Cancelling the picker keeps the day; a period chip clears it.
    HistorySection::setDatePicker([&offered](QWidget *, QDate initial) {
        offered = initial;
        return std::optional<QDate>();
    });
    QTest::mouseClick(dateChip, Qt::LeftButton);
    QCOMPARE(offered, QDate(2024, 3, 11));
    QCOMPARE(history->historyDate(), std::optional<QDate>(QDate(2024, 3, 11)));
    QTest::mouseClick(daily, Qt::LeftButton);
    QVERIFY(!history->historyDate());
    QCOMPARE(dateChip->text(), QStringLiteral("Search date"));
    QCOMPARE(shownIds(history->model()).size(), 4);

    // A day without sales shows the empty message.
    HistorySection::setDatePicker([](QWidget *, QDate) { return std::optional<QDate>(QDate(2001, 1, 1)); });
    QTest::mouseClick(dateChip, Qt::LeftButton);
    auto *empty = history->findChild<EmptyMessage *>(QStringLiteral("historyEmptyMessage"));
    QVERIFY(empty->isVisibleTo(history));
    QCOMPARE(empty->text(), QStringLiteral("No sales found."));
}

void tst_SalesHistory::openRowsSurviveRebuilds()
{
    auto *history = new HistorySection(*m_context);
    m_context->host(history);
    m_context->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_context->window));
    SaleRowsView *view = history->view();

    const QRect creditRow = view->visualRect(history->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, creditRow.center());
    QCOMPARE(history->expandedHistorySales(), QSet<QString>{QStringLiteral("s-credit")});
    QVERIFY(view->isExpanded(history->model()->index(2, 0)));
    QVERIFY(history->model()->index(2, 0).data(SaleRowsModel::ExpandedRole).toBool());

    // A new sale arrives at the end of the store's list: the open row moves down and stays open.
    m_context->appStore.till().sales.append(sale(QStringLiteral("s-new"), now));
    m_context->appStore.notifyListeners();
    QCOMPARE(shownIds(history->model()).first(), QStringLiteral("s-new"));
    QVERIFY(view->isExpanded(history->model()->index(3, 0)));
    QVERIFY(!view->isExpanded(history->model()->index(2, 0)));

    // Another period and back: still open. Closing removes it.
    history->setHistoryPeriod(HistoryPeriod::Yearly);
    history->setHistoryPeriod(HistoryPeriod::Daily);
    QVERIFY(view->isExpanded(history->model()->index(3, 0)));
    view->toggleRow(3);
    QVERIFY(history->expandedHistorySales().isEmpty());
    QVERIFY(!view->isExpanded(history->model()->index(3, 0)));
}

void tst_SalesHistory::reportsCashierFilterAndTotal()
{
    auto *reports = new ReportsSection(*m_context);
    m_context->host(reports);
    QAbstractItemModelTester tester(reports->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The cashier sees only their own sales of today.
    QCOMPARE(shownIds(reports->model()), (QStringList{"s-single", "s-credit", "s-morning"}));
    QCOMPARE(reports->dailyTotal(), 2.5 + 14 + 14);
    QCOMPARE(reports->findChild<QLabel *>(QStringLiteral("dailyTotalLabel"))->text(), QStringLiteral("₦30.50"));
    QCOMPARE(reports->findChild<QLabel *>(QStringLiteral("reportDateLabel"))->text(), QStringLiteral("2024-03-18"));
    const QModelIndex credit = reports->model()->index(1, 0);
    QCOMPARE(credit.data().toString(), QStringLiteral("14:00 • ₦14"));
    QCOMPARE(credit.data(SaleRowsModel::SubtitleRole).toString(), QStringLiteral("Cleo Cashier • Credit • Ada Obi • 0803"));
    QVERIFY(!credit.data(SaleRowsModel::CostTextRole).isValid());

    // A manager sees every sale of today in the branch.
    m_context->appStore.session().current_user->role = UserRole::manager;
    m_context->appStore.notifyListeners();
    QCOMPARE(shownIds(reports->model()), (QStringList{"s-single", "s-lower", "s-credit", "s-morning"}));
    QCOMPARE(reports->model()->index(1, 0).data(SaleRowsModel::SubtitleRole).toString(),
             QStringLiteral("Mo Manager • credit"));

    // Another branch: its own sales only.
    m_context->appStore.business().active_branch_id = QStringLiteral("b2");
    m_context->appStore.notifyListeners();
    QCOMPARE(shownIds(reports->model()), QStringList{"s-other-branch"});
}

void tst_SalesHistory::reportsEmpty()
{
    m_context->appStore.till().sales.clear();
    auto *reports = new ReportsSection(*m_context);
    m_context->host(reports);
    auto *empty = reports->findChild<EmptyMessage *>(QStringLiteral("reportEmptyMessage"));
    QVERIFY(empty->isVisibleTo(reports));
    QCOMPARE(empty->text(), QStringLiteral("No sales today."));
    QCOMPARE(reports->findChild<QLabel *>(QStringLiteral("dailyTotalLabel"))->text(), QStringLiteral("₦0"));
}

QTEST_MAIN(tst_SalesHistory)
#include "tst_sales_history.moc"
