// The Credit / Debt section on a store filled in memory: the figure cards, the two views and their
// counts, a sale's row and repayments, and the repayment dialog's checks before anything is sent.

#include "SalesTestContext.h"

#include "features/credit/CreditPaymentDialog.h"
#include "features/credit/CreditRows.h"
#include "features/credit/CreditSaleDetail.h"
#include "features/credit/CreditSection.h"
#include "features/dashboard/blocks/ExpandableRowsView.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/TextField.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

// All sale and repayment times are minutes counted from this moment, so the expected order can be
// read from the numbers alone.
const QDateTime start(QDate(2025, 3, 1), QTime(9, 0));

// Builds a sale in branch b1 with a single line of quantity 1, so the unit price is also the
// sale's total. An empty name leaves the sale without a customer, which the section has to cover
// with a fallback text.
SaleTransaction creditSale(const QString &id, int minutesAfterStart, double total, const QString &name,
                           const QString &method = QStringLiteral("Credit"))
{
    SaleTransaction s;
    s.id = id;
    s.branch_id = QStringLiteral("b1");
    s.payment_method = method;
    s.credit_customer_name = name;
    s.credit_customer_phone = QStringLiteral("0803");
    s.created_at = start.addSecs(60 * minutesAfterStart);
    s.lines = {SaleLine{QStringLiteral("Rice"), 1, total, 1.0}};
    return s;
}

// A repayment is tied to its sale only by the sale id; the sale record itself is not touched.
// Receiver and note may stay empty.
CreditPaymentRecord payment(const QString &saleId, double amount, int minutesAfterStart,
                            const QString &receivedBy = QString(), const QString &note = QString())
{
    CreditPaymentRecord p;
    p.sale_id = saleId;
    p.amount = amount;
    p.payment_method = QStringLiteral("Cash");
    p.received_by_name = receivedBy;
    p.note = note;
    p.created_at = start.addSecs(60 * minutesAfterStart);
    return p;
}

// Returns the ids in the order the model shows them, so one comparison checks both which sales are
// listed and how they are sorted. Only top-level rows are read, not the detail rows below them.
QStringList shownIds(CreditRowsModel *model)
{
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->index(row, 0).data(CreditRowsModel::SaleIdRole).toString();
    return ids;
}

} // namespace

// Every test starts from the same small store, which init rebuilds. A test may change that store
// first and then calls makeSection; changes made after that reach the section through
// notifyListeners. Payments go through a replaceable prompt, so no modal dialog blocks the run.
class tst_CreditSection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void figuresAndActiveDebts();
    void paidHistoryKeptWhenComingBack();
    void openedSaleListsRepaymentsNewestFirst();
    void paymentAmountText_data();
    void paymentAmountText();
    void dialogChecksBeforeSending_data();
    void dialogChecksBeforeSending();
    void balanceIsTheOneShownWhenTheDialogOpened();
    void aSecondPaymentWaitsForTheFirst();
    void returnsAddUpWithPaymentsAndBalance();

private:
    CreditSection *makeSection();

    // Holds the store, the host window and the messages shown to the user. The section is built on
    // it, so it has to live longer than the section.
    std::unique_ptr<SalesTestContext> m_context;
    // Null until makeSection runs. Deleting it in cleanup is then harmless for a test that never
    // made a section.
    CreditSection *m_section = nullptr;
};

void tst_CreditSection::initTestCase()
{
    // The theme's style sheet, whose item margins a detail must not be squeezed by.
    AppTheme::applyDark(qApp);
}

// Four sales in b1 count as credit: "part" owes 100 - 30 - 20 = 50, "unpaid" owes 80, "paid" owes
// nothing and "almost" owes 10 - 9.996 = 0.004. Their method is spelled Credit, CREDIT and credit,
// so the tests also depend on the comparison ignoring case.
void tst_CreditSection::init()
{
    m_context = std::make_unique<SalesTestContext>();
    AppStore &store = m_context->appStore;
    // This sale has a customer name and phone like the others; only its payment method keeps it
    // out of the credit figures.
    SaleTransaction cash = creditSale(QStringLiteral("cash"), 5, 999, QStringLiteral("Cash buyer"), QStringLiteral("Cash"));
    SaleTransaction otherBranch = creditSale(QStringLiteral("elsewhere"), 6, 500, QStringLiteral("Far away"));
    // A credit sale of another branch must not add its 500 to the figures of the active one.
    otherBranch.branch_id = QStringLiteral("b2");
    // "part" has to stay first: several tests fetch it with sales.first().
    store.till().sales = {
        creditSale(QStringLiteral("part"), 10, 100, QStringLiteral("Ada Obi")),
        creditSale(QStringLiteral("paid"), 20, 50, QStringLiteral("Bola"), QStringLiteral("CREDIT")),
        creditSale(QStringLiteral("unpaid"), 30, 80, QString(), QStringLiteral("credit")),
        creditSale(QStringLiteral("almost"), 40, 10, QStringLiteral("Chidi")),
        cash,
        otherBranch,
    };
    // The repayments of "part" are stored oldest first with one of another sale in between, so a
    // list that shows them newest first must have been filtered and sorted.
    store.customers().credit_payments = {
        payment(QStringLiteral("part"), 30, 60, QStringLiteral("Mo Manager"), QStringLiteral("first part")),
        payment(QStringLiteral("paid"), 50, 70),
        payment(QStringLiteral("part"), 20, 80, QStringLiteral("Ada Owner")),
        payment(QStringLiteral("almost"), 9.996, 90),
    };
}

// Order matters here. The prompt may capture locals of the test that just ended, so it is cleared
// first; the section goes next, while the context it was built on still exists.
void tst_CreditSection::cleanup()
{
    CreditPaymentDialog::setPrompt({});
    delete m_section;
    m_section = nullptr;
    m_context.reset();
}

// Call this once per test: m_section keeps only the latest section for cleanup. The window is
// shown so that layout, clicks and row geometry work as they do for a user.
CreditSection *tst_CreditSection::makeSection()
{
    m_section = new CreditSection(*m_context);
    m_context->host(m_section);
    m_context->window.show();
    return m_section;
}

// Checks the view a user sees first: the figure cards, the counts on the two buttons and the rows
// of the active debts.
void tst_CreditSection::figuresAndActiveDebts()
{
    CreditSection *section = makeSection();
    // Watches the model for broken indexes, parents and row counts for as long as the test runs,
    // and reports them as test failures.
    QAbstractItemModelTester tester(section->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Credit total 240, collected 109.996; "almost" owes 0.004 and counts as settled.
    QCOMPARE(section->statValue(QStringLiteral("Outstanding"))->text(), QStringLiteral("₦130.00"));
    // 30 + 50 + 20 + 9.996 = 109.996, which is rounded to two decimals for the card.
    QCOMPARE(section->statValue(QStringLiteral("Collected"))->text(), QStringLiteral("₦110.00"));
    // The open sales are "part" and "unpaid". The 0.004 left on "almost" is not treated as a debt,
    // so the paid count below is 2 as well.
    QCOMPARE(section->statValue(QStringLiteral("Open credit sales"))->text(), QStringLiteral("2"));
    QCOMPARE(section->activeButton()->text(), QStringLiteral("Active debts (2)"));
    QCOMPARE(section->paidButton()->text(), QStringLiteral("Paid history (2)"));
    QVERIFY(section->activeButton()->property("chosen").toBool());
    QCOMPARE(section->noteLabel()->text(), QStringLiteral("Only unpaid and part-paid debts are shown here."));

    CreditRowsModel *model = section->model();
    // Newest sale first: "unpaid" was made at minute 30, "part" at minute 10. The later repayments
    // of "part" do not move it up.
    QCOMPARE(shownIds(model), (QStringList{"unpaid", "part"}));
    auto cell = [model](int row, int role) { return model->index(row, 0).data(role).toString(); };
    // The sale was stored without a customer name, so the row falls back to a general title.
    QCOMPARE(cell(0, Qt::DisplayRole), QStringLiteral("Credit customer"));
    QCOMPARE(cell(0, CreditRowsModel::SubtitleRole),
             QStringLiteral("0803 • ") + DashboardContext::date(start.addSecs(30 * 60)) + QStringLiteral(" • Unpaid"));
    QCOMPARE(cell(1, Qt::DisplayRole), QStringLiteral("Ada Obi"));
    // Only the end is compared because the phone and date come before it; the full text is printed
    // if it does not match.
    QVERIFY2(cell(1, CreditRowsModel::SubtitleRole).endsWith(QStringLiteral(" • Part paid")),
             qPrintable(cell(1, CreditRowsModel::SubtitleRole)));
    // 100 - 30 - 20 = 50. Rows leave out the decimals of a whole amount, unlike the figure cards
    // above.
    QCOMPARE(cell(1, CreditRowsModel::BalanceTextRole), QStringLiteral("Balance ₦50"));
    QCOMPARE(cell(1, CreditRowsModel::OriginalTextRole), QStringLiteral("Original ₦100"));
    QVERIFY(!model->index(1, 0).data(CreditRowsModel::SettledRole).toBool());
}

// The chosen view belongs to the section's state: it has to survive leaving the section and
// refreshes of the store, and it also decides which empty message is shown.
void tst_CreditSection::paidHistoryKeptWhenComingBack()
{
    CreditSection *section = makeSection();
    QTest::mouseClick(section->paidButton(), Qt::LeftButton);
    QVERIFY(section->showPaidCredit());
    QVERIFY(section->paidButton()->property("chosen").toBool());
    QCOMPARE(section->noteLabel()->text(), QStringLiteral("Completed credit sales are kept here for your records."));
    // "almost" was sold at minute 40 and "paid" at minute 20, so the newest comes first here too.
    QCOMPARE(shownIds(section->model()), (QStringList{"almost", "paid"}));
    // The subtitle reads phone, date, state. Taking everything from the third part on leaves the
    // state, and 0.004 still owed reads as paid.
    QCOMPARE(section->model()->index(0, 0).data(CreditRowsModel::SubtitleRole).toString().section(" • ", 2),
             QStringLiteral("Paid"));
    QVERIFY(section->model()->index(0, 0).data(CreditRowsModel::SettledRole).toBool());

    // Away and back, and a store change meanwhile: still the paid history.
    section->leave();
    m_context->appStore.notifyListeners();
    QVERIFY(section->showPaidCredit());
    QCOMPARE(shownIds(section->model()), (QStringList{"almost", "paid"}));

    // A branch without credit sales shows the view's own empty message.
    m_context->appStore.business().active_branch_id = QStringLiteral("b3");
    m_context->appStore.notifyListeners();
    QVERIFY(section->showsEmptyMessage());
    QCOMPARE(section->emptyMessage()->text(), QStringLiteral("No fully paid credit sales yet."));
    // Switching the view alone has to replace the empty message; no store notification is sent for
    // it.
    section->setShowPaidCredit(false);
    QCOMPARE(section->emptyMessage()->text(), QStringLiteral("No active debts. All credit sales are paid."));
}

// Opens one sale of each kind: part paid, unpaid and settled. The detail of each must offer only
// what its balance allows.
void tst_CreditSection::openedSaleListsRepaymentsNewestFirst()
{
    CreditSection *section = makeSection();
    ExpandableRowsView *view = section->view();
    // Row numbers belong to the view currently shown, so they are looked up by sale id instead of
    // being fixed.
    const int part = view->rowOf(QStringLiteral("part"));
    view->toggleRow(part);
    // The detail widget is asked for only after the row was opened. The cast gives null for any
    // other widget, and the QVERIFY ends the test before it is used.
    auto *detail = qobject_cast<CreditSaleDetail *>(view->detailWidget(part));
    QVERIFY(detail);
    // The detail fills its row, and the row is as tall as the detail asks to be.
    QTRY_COMPARE(detail->geometry(), view->visualRect(section->model()->index(0, 0, section->model()->index(part, 0))));
    // A detail with wrapping text needs a height that depends on its width; without this check a
    // squeezed or stretched row could go unnoticed.
    QCOMPARE(detail->height(), detail->hasHeightForWidth() ? detail->heightForWidth(detail->width())
                                                           : detail->sizeHint().height());
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("creditPaidRemaining"))->text(),
             QStringLiteral("Paid: ₦50  •  Remaining: ₦50"));
    // 50 is still owed, so the button for recording a payment must exist.
    QVERIFY(detail->recordButton());
    QCOMPARE(detail->repaymentEntries(), 2);
    QStringList entries;
    // findChildren returns the entries in child order, so the entries must also have been added in
    // the order in which they are meant to be read.
    for (QWidget *entry : detail->findChildren<QWidget *>(QStringLiteral("repaymentEntry")))
        entries << entry->accessibleName();
    // The repayment of 20 at minute 80 comes before the 30 at minute 60, the reverse of how they
    // are stored. The first has no note, and its text ends after the receiver without a trailing
    // separator.
    QCOMPARE(entries, (QStringList{QStringLiteral("₦20 • Cash, ") + DashboardContext::dateTime(start.addSecs(80 * 60))
                                       + QStringLiteral(" • Ada Owner"),
                                   QStringLiteral("₦30 • Cash, ") + DashboardContext::dateTime(start.addSecs(60 * 60))
                                       + QStringLiteral(" • Mo Manager • first part")}));

    // A sale without repayments shows a label in place of an empty list.
    const int unpaid = view->rowOf(QStringLiteral("unpaid"));
    view->toggleRow(unpaid);
    QVERIFY(view->detailWidget(unpaid)->findChild<QLabel *>(QStringLiteral("noRepaymentsLabel")));

    // A settled sale has nothing more to record.
    section->setShowPaidCredit(true);
    // The paid view has rows of its own, so the number is looked up again after the switch.
    const int paid = view->rowOf(QStringLiteral("paid"));
    view->toggleRow(paid);
    QVERIFY(!qobject_cast<CreditSaleDetail *>(view->detailWidget(paid))->recordButton());
}

// 0 stands for every text that is not a usable amount, so callers need only one test to reject it.
void tst_CreditSection::paymentAmountText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("amount");
    QTest::newRow("decimal") << "12.50" << 12.5;
    QTest::newRow("blanks around") << "  7 " << 7.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    // The comma makes the whole text invalid. Reading only the part before it would turn a
    // thousand into 1.
    QTest::newRow("thousands comma") << "1,000" << 0.0;
    QTest::newRow("letters") << "12abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("not a number") << "nan" << 0.0;
    QTest::newRow("infinite") << "inf" << 0.0;
}

void tst_CreditSection::paymentAmountText()
{
    QFETCH(QString, text);
    QFETCH(double, amount);
    QCOMPARE(paymentAmountFromText(text), amount);
}

// Each row gives the typed amount and the single message it must lead to. The rows show three
// limits: not a positive number, less than a cent, and more than the balance of 50. What passes
// them all reaches the backend call.
void tst_CreditSection::dialogChecksBeforeSending_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("Enter a valid payment amount.");
    const QString tooMuch = QStringLiteral("Payment cannot be more than the remaining balance.");
    // The store's backend cannot be reached: an amount that passes the checks is sent and fails
    // there with the general message.
    const QString sent = QStringLiteral("Could not record this payment. Please try again.");
    QTest::newRow("empty") << "" << invalid;
    // Zero counts as no valid amount, not as a payment below the minimum.
    QTest::newRow("zero") << "0" << invalid;
    QTest::newRow("negative") << "-5" << invalid;
    QTest::newRow("thousands comma") << "1,000" << invalid;
    // The backend stores a cent or more: anything smaller is stopped here with the reason.
    QTest::newRow("below a cent") << "0.0099" << QStringLiteral("A payment must be at least ₦0.01.");
    QTest::newRow("a thousandth") << "0.001" << QStringLiteral("A payment must be at least ₦0.01.");
    QTest::newRow("a cent") << "0.01" << sent;
    // 50.01 is refused while 50.004 below is sent: an excess of less than a cent is tolerated, so
    // rounding in the balance does not block paying it off.
    QTest::newRow("balance plus a cent") << "50.01" << tooMuch;
    QTest::newRow("exactly the balance") << "50" << sent;
    QTest::newRow("balance plus 0.004") << "50.004" << sent;
    // Blanks around the number are ignored, as in paymentAmountText.
    QTest::newRow("part of it") << " 12.5 " << sent;
}

void tst_CreditSection::dialogChecksBeforeSending()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);

    CreditSection *section = makeSection();
    QString shownName;
    QString shownBalance;
    // Stands in for the modal dialog: it notes what the user would have been shown and answers at
    // once with the typed text, so the section's own checks run on it.
    CreditPaymentDialog::setPrompt([&](QWidget *, const QString &name, const QString &balance) {
        shownName = name;
        shownBalance = balance;
        return std::optional<CreditPaymentDialog::Input>(
            CreditPaymentDialog::Input{typed, QStringLiteral("Bank Transfer"), QStringLiteral(" note ")});
    });
    // The first sale is "part", with 50 left to pay. This is a copy, so it stays the same whatever
    // happens in the store.
    const SaleTransaction part = m_context->appStore.till().sales.first();
    section->recordCreditPaymentDialog(part);
    QCOMPARE(shownName, QStringLiteral("Ada Obi"));
    QCOMPARE(shownBalance, QStringLiteral("₦50"));
    // A refusal by the checks needs no network, but a sent payment fails only after the connection
    // attempt, hence the long limit. Comparing the whole list also rules out a second message.
    QTRY_COMPARE_WITH_TIMEOUT(m_context->messages, QStringList{message}, 10000);
    // The flag must be clear after a refusal and after a failed send, otherwise no further payment
    // could be recorded.
    QVERIFY(!section->recordingPayment());
}

// The limit is the balance the user saw, even if the store changes while the dialog is open. The
// second half checks the real dialog, which the prompt replaces elsewhere.
void tst_CreditSection::balanceIsTheOneShownWhenTheDialogOpened()
{
    CreditSection *section = makeSection();
    AppStore &store = m_context->appStore;
    // Another till records 30 while this dialog is open; the amount is still checked against the
    // 50 shown, and it is the backend that decides.
    CreditPaymentDialog::setPrompt([&](QWidget *, const QString &, const QString &) {
        // In the store the balance drops from 50 to 20 here. If the section read it again after
        // the prompt, the typed 50 would be refused as too much and the message below would
        // differ.
        store.customers().credit_payments.append(payment(QStringLiteral("part"), 30, 200));
        // The section refreshes while its own payment call is still waiting for the prompt's
        // answer, as it would with an open dialog.
        store.notifyListeners();
        return std::optional<CreditPaymentDialog::Input>(CreditPaymentDialog::Input{
            QStringLiteral("50"), QStringLiteral("Cash"), QString()});
    });
    section->recordCreditPaymentDialog(store.till().sales.first());
    QTRY_COMPARE_WITH_TIMEOUT(m_context->messages,
                              QStringList{QStringLiteral("Could not record this payment. Please try again.")}, 10000);

    // A real dialog: the remaining balance in gold, the three methods, the amount focused.
    CreditPaymentDialog dialog(QStringLiteral("Ada Obi"), QStringLiteral("₦20"), &m_context->window);
    // Shown with show instead of exec, so the test goes on while the dialog is open.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.balanceLabel()->text(), QStringLiteral("Remaining balance: ₦20"));
    QCOMPARE(dialog.methodBox()->currentText(), QStringLiteral("Cash"));
    QCOMPARE(dialog.methodBox()->count(), 3);
    // focusWidget names the dialog's own focus child, so this does not depend on the window system
    // activating the dialog. The cast gives both sides the same type for the comparison.
    QTRY_COMPARE(dialog.focusWidget(), static_cast<QWidget *>(dialog.amountField()->lineEdit()));
}

// Only one payment may be under way at a time; a second attempt is answered with a notice and must
// not be sent.
void tst_CreditSection::aSecondPaymentWaitsForTheFirst()
{
    CreditSection *section = makeSection();
    CreditPaymentDialog::setPrompt([](QWidget *, const QString &, const QString &) {
        return std::optional<CreditPaymentDialog::Input>(
            CreditPaymentDialog::Input{QStringLiteral("10"), QStringLiteral("Cash"), QString()});
    });
    const SaleTransaction part = m_context->appStore.till().sales.first();
    section->recordCreditPaymentDialog(part);
    // The call returns before the backend has answered, and the flag stays set until the answer or
    // failure arrives.
    QVERIFY(section->recordingPayment());
    // Pressed again while the first is on its way: said, not silently dropped.
    section->recordCreditPaymentDialog(part);
    // Only the notice is here so far, since the failure of the first payment is still to come.
    QCOMPARE(m_context->messages, QStringList{QStringLiteral("A payment is still being recorded. Please wait.")});
    QTRY_VERIFY_WITH_TIMEOUT(!section->recordingPayment(), 10000);
    // The notice and the failure of the first payment make two. A third message would mean that
    // the second attempt had been sent as well.
    QCOMPARE(m_context->messages.size(), 2);
}

// Checks that original, returned, paid and remaining amounts agree with each other in the row and
// in the opened detail.
void tst_CreditSection::returnsAddUpWithPaymentsAndBalance()
{
    // "part" (100, repaid 30 + 20) after items worth 20 came back: 15 off the debt, 5 refunded.
    AppStore &store = m_context->appStore;
    SaleReturnRecord back;
    back.id = QStringLiteral("r1");
    // The amount is split in full between the two fields below: 15 + 5 = 20.
    back.amount = 20.0;
    back.debt_reduction = 15.0;
    back.refund_amount = 5.0;
    back.refund_method = QStringLiteral("Cash");
    back.lines = {SaleReturnLine{QStringLiteral("i1"), QStringLiteral("Rice"), 1, 20.0, 1.0, true}};
    // Two at 50 keep the sale's total at 100 while leaving an item to sell after one came back.
    // The store is changed before the section is made, so no notification is needed.
    store.till().sales.first().lines.first().quantity = 2;
    store.till().sales.first().lines.first().unit_price = 50.0;
    store.till().sales.first().returns = {back};

    CreditSection *section = makeSection();
    ExpandableRowsView *view = section->view();
    const int part = view->rowOf(QStringLiteral("part"));
    const QModelIndex row = section->model()->index(part, 0);
    // Original is the sale as rung up; the row says what came back.
    QCOMPARE(row.data(CreditRowsModel::OriginalTextRole).toString(), QStringLiteral("Original ₦100"));
    QVERIFY(row.data(CreditRowsModel::SubtitleRole).toString().endsWith(QStringLiteral(" • Returned ₦20")));
    // Net 80, paid 50 of which 5 came back: 35 remains.
    QCOMPARE(row.data(CreditRowsModel::BalanceTextRole).toString(), QStringLiteral("Balance ₦35"));

    view->toggleRow(part);
    QWidget *detail = view->detailWidget(part);
    // Paid is what the repayments listed below it add up to.
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("creditPaidRemaining"))->text(),
             QStringLiteral("Paid: ₦50  •  Remaining: ₦35"));
    // The label gives both parts of the return and the net total, 100 - 20 = 80. Remaining follows
    // from it: 80 - (50 - 5) = 35, the same as 100 - 50 - 15.
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("creditReturnedLabel"))->text(),
             QStringLiteral("Returned: ₦20 (₦15 off the debt, ₦5 refunded)  •  Net total: ₦80"));
}

QTEST_MAIN(tst_CreditSection)
#include "tst_credit_section.moc"
