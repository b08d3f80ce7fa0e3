// The till's shifts as a cashier uses them: the rule that cash waits for an open shift, opening
// with a counted float, a pay-out recorded as an expense, and a close whose count differs from the
// expected cash (a note is asked for), ending on the Z report. The store keeps its shifts in a
// till database of its own; the backend is never reached (the client points at a closed port).

#include "SalesTestContext.h"

#include "core/models/SalesCart.h"
#include "features/reports/ShiftsDialog.h"
#include "features/shifts/CashMoveDialog.h"
#include "features/shifts/CloseShiftDialog.h"
#include "features/shifts/OpenShiftDialog.h"
#include "features/shifts/ShiftBar.h"
#include "features/shifts/ShiftReportDialog.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/SalesSection.h"
#include "LogCapture.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/CsvExportRunner.h"
#include "ui/widgets/TextField.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

const QString userId = QStringLiteral("00000000-0000-4000-8000-0000000000c1");
const QString businessId = QStringLiteral("00000000-0000-4000-8000-0000000000b1");

template<class Dialog>
Dialog *openDialog(QWidget *page)
{
    for (Dialog *dialog : page->findChildren<Dialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class tst_Shifts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void openPayOutAndCloseWithADifference();
    void ownersSellCashWithoutAShift();
    void shiftsListHighlightsDifferencesAndExports();

private:
    void attachTill();

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<SalesTestContext> m_ctx;
    std::optional<LogCapture> m_quiet; // the backend is never reached: every send fails
};

void tst_Shifts::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("LEDGORA_DATA_DIR", m_data->path().toUtf8());
    m_quiet.emplace();
    m_ctx = std::make_unique<SalesTestContext>();
    m_ctx->appStore.business().business_id = businessId;
    m_ctx->appStore.session().current_user->user_id = userId;
    m_ctx->appStore.catalogue().products = {product(QStringLiteral("p1"), QStringLiteral("Tea"), QStringLiteral("111"), 50, 100.0)};
}

void tst_Shifts::cleanup()
{
    m_ctx.reset();
    m_quiet.reset();
    m_data.reset();
}

void tst_Shifts::attachTill()
{
    AppStore &store = m_ctx->appStore;
    store.local().attach(userId, businessId);
    QVERIFY(store.local().attached());
    // The business's rule as the till kept it from its last contact with the backend.
    QVERIFY(ShiftOutbox(store.local().database()).setMeta(QStringLiteral("shift_required"), QStringLiteral("1")));
    store.shifts().setRetryDelay(60000);
    store.shifts().attach();
}

void tst_Shifts::openPayOutAndCloseWithADifference()
{
    attachTill();
    AppStore &store = m_ctx->appStore;
    auto *section = new SalesSection(*m_ctx);
    m_ctx->host(section);
    m_ctx->window.show();
    auto *bar = qobject_cast<ShiftBar *>(section->tillStrip());
    QVERIFY(bar);

    // A cashier takes no cash before the shift is open (the business's rule, on by default).
    QVERIFY(store.shifts().mustOpenShiftForCash());
    QVERIFY(bar->openButton()->isVisible());
    QVERIFY(!bar->closeButton()->isVisible());
    m_ctx->screens.push(new QWidget);
    QTest::keyClicks(section->scanner(), QStringLiteral("111"));
    QTest::keyClick(section->scanner(), Qt::Key_Return);
    QTest::mouseClick(section->findChild<QPushButton *>(QStringLiteral("sellButton")), Qt::LeftButton);
    auto *checkout = qobject_cast<CheckoutScreen *>(m_ctx->screens.top());
    QVERIFY(checkout);
    QTest::mouseClick(checkout->findChild<QWidget *>(QStringLiteral("completeSaleButton")), Qt::LeftButton);
    QTRY_COMPARE(m_ctx->messages.constLast(), SalesSection::openShiftFirstMessage);
    QCOMPARE(section->cart().itemCount(), 1); // the cart waits for the shift
    QCOMPARE(store.till().sales.size(), 0);

    // Open with a float of 1,000.
    QTest::mouseClick(bar->openButton(), Qt::LeftButton);
    auto *open = openDialog<OpenShiftDialog>(&m_ctx->window);
    QVERIFY(open);
    QTest::keyClicks(open->floatField()->lineEdit(), QStringLiteral("1000"));
    QTest::mouseClick(open->saveButton(), Qt::LeftButton);
    QCOMPARE(m_ctx->messages.constLast(), OpenShiftDialog::openedMessage);
    QVERIFY(store.shifts().currentShift());
    QVERIFY(bar->closeButton()->isVisible());
    QVERIFY(!store.shifts().mustOpenShiftForCash());

    // Two cash sales of 100 each, then a pay-out of 150 to a porter, also an expense.
    for (int i = 0; i < 2; ++i)
        QVERIFY(store.till().recordCart({SalesCart::Entry{QStringLiteral("p1"), 1}}, QStringLiteral("Cash"), {}, {}));
    QTest::mouseClick(bar->payOutButton(), Qt::LeftButton);
    auto *payOut = openDialog<CashMoveDialog>(&m_ctx->window);
    QVERIFY(payOut);
    QTest::keyClicks(payOut->amountField()->lineEdit(), QStringLiteral("150"));
    QTest::keyClicks(payOut->reasonField()->lineEdit(), QStringLiteral("Paying a porter"));
    payOut->expenseBox()->setChecked(true);
    QTest::mouseClick(payOut->saveButton(), Qt::LeftButton);
    QCOMPARE(m_ctx->messages.constLast(), CashMoveDialog::paidOutMessage);
    const TillShift *shift = store.shifts().currentShift();
    QCOMPARE(shift->moves.size(), 1);
    QVERIFY(shift->moves.constFirst().as_expense);
    QVERIFY(bar->statusLabel()->text().contains(m_ctx->money(1050)));

    // Close: 1,000 + 200 - 150 expected, 1,030 counted. The note is asked for first.
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    auto *close = openDialog<CloseShiftDialog>(&m_ctx->window);
    QVERIFY(close);
    QCOMPARE(close->expectedLabel()->text(), m_ctx->money(1050));
    QTest::keyClicks(close->countedField()->lineEdit(), QStringLiteral("1030"));
    QCOMPARE(close->differenceLabel()->text(), QStringLiteral("Difference: -") + m_ctx->money(20));
    QTest::mouseClick(close->saveButton(), Qt::LeftButton);
    QCOMPARE(m_ctx->messages.constLast(), CloseShiftDialog::noteNeededMessage);
    QVERIFY(close->isVisible());
    QVERIFY(store.shifts().currentShift());
    QTest::keyClicks(close->noteField()->lineEdit(), QStringLiteral("Change given twice"));
    QTest::mouseClick(close->saveButton(), Qt::LeftButton);
    QCOMPARE(m_ctx->messages.constLast(), CloseShiftDialog::closedMessage);
    QVERIFY(!store.shifts().currentShift());
    QVERIFY(bar->openButton()->isVisible());

    // The Z report opens with the close, and the till's database keeps the shift.
    auto *report = openDialog<ShiftReportDialog>(&m_ctx->window);
    QVERIFY(report);
    const QString text = report->preview()->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("Z REPORT")), qPrintable(text));
    for (const QString &expected : {m_ctx->money(200), m_ctx->money(1050), m_ctx->money(1030),
                                    QStringLiteral("-") + m_ctx->money(20), QStringLiteral("Change given twice"),
                                    QStringLiteral("Paying a porter"), QStringLiteral("Not yet confirmed by the backend.")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in\n") + text));
    const QString path = m_data->filePath(QStringLiteral("z.pdf"));
    ShiftReportDialog::setFileChooser([path](QWidget *, const QString &) { return path; });
    report->save();
    ShiftReportDialog::setFileChooser({});
    QVERIFY(QFileInfo(path).size() > 0);

    ShiftOutbox outbox(store.local().database());
    const std::optional<QList<TillShift>> kept = outbox.all();
    QVERIFY(kept && kept->size() == 1);
    QCOMPARE(kept->constFirst().counted_cash, 1030.0);
    QCOMPARE(kept->constFirst().till_expected_cash, 1050.0);
    QCOMPARE(kept->constFirst().note, QStringLiteral("Change given twice"));
    QVERIFY(!kept->constFirst().open_sent);
    QCOMPARE(store.shifts().waitingCount(), 3); // open, pay-out, close

    // The backend took the close and counted 20 more than the till knew of: both figures show.
    QVERIFY(outbox.markOpenSent(kept->constFirst().id));
    QVERIFY(outbox.markMoveSent(kept->constFirst().moves.constFirst().id));
    QVERIFY(outbox.markCloseSent(kept->constFirst().id, 1070));
    store.shifts().detach();
    store.shifts().attach();
    bar->refresh();
    QCOMPARE(store.shifts().waitingCount(), 0);
    QVERIFY2(bar->statusLabel()->text().contains(QStringLiteral("the backend expected %1, this till %2")
                                                     .arg(m_ctx->money(1070), m_ctx->money(1050))),
             qPrintable(bar->statusLabel()->text()));
}

void tst_Shifts::ownersSellCashWithoutAShift()
{
    m_ctx->appStore.session().current_user->role = UserRole::owner;
    attachTill();
    QVERIFY(m_ctx->appStore.shifts().shiftRequired());
    QVERIFY(!m_ctx->appStore.shifts().mustOpenShiftForCash());
}

void tst_Shifts::shiftsListHighlightsDifferencesAndExports()
{
    auto record = [](const QString &id, const QString &branch, double expected, double counted,
                     std::optional<double> tillExpected, const QString &note) {
        ShiftRecord r;
        r.id = id;
        r.branch_id = branch;
        r.user_name = QStringLiteral("Cleo Cashier");
        r.opening_float = 500;
        r.opened_at = QDateTime(QDate(2025, 6, 2), QTime(8, 0));
        r.closed_at = QDateTime(QDate(2025, 6, 2), QTime(17, 0));
        r.expected_cash = expected;
        r.counted_cash = counted;
        r.difference = counted - expected;
        r.till_expected_cash = tillExpected;
        r.note = note;
        return r;
    };
    ShiftsDialog dialog(*m_ctx, &m_ctx->window);
    dialog.setShifts({record(QStringLiteral("s1"), QStringLiteral("b1"), 900, 900, 900, QString()),
                      record(QStringLiteral("s2"), QStringLiteral("b1"), 1070, 1050, 1050, QStringLiteral("Till was short")),
                      record(QStringLiteral("s3"), QStringLiteral("b2"), 10, 0, 10, QStringLiteral("other branch"))});
    QCOMPARE(dialog.shifts().size(), 2); // the branch the dashboard works on
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("2 shift(s), 1 with a difference"));
    const QColor alert = AppTheme::color(AppTheme::error);
    QTableWidget *table = dialog.table();
    QCOMPARE(table->item(1, 7)->text(), QStringLiteral("-") + m_ctx->money(20));
    QCOMPARE(table->item(1, 7)->foreground().color(), alert);
    QVERIFY(table->item(0, 7)->foreground().color() != alert);
    QVERIFY2(!table->item(1, 4)->toolTip().isEmpty(), "the till expected another figure than the backend");

    const QString path = m_data->filePath(QStringLiteral("shifts.csv"));
    const CsvExportOutcome outcome =
        writeCsvExport(shiftsExport(dialog.shifts(), QStringLiteral("NGN"), QStringLiteral("shifts.csv")), path, nullptr);
    QCOMPARE(outcome.result, CsvExportOutcome::Written);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QVERIFY2(csv.contains(QStringLiteral("Difference (NGN)")), qPrintable(csv));
    QVERIFY2(csv.contains(QStringLiteral("1070.00,1050.00,1050.00,-20.00,Till was short")), qPrintable(csv));
}

QTEST_MAIN(tst_Shifts)
#include "tst_shifts.moc"
