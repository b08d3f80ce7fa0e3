/*
 * Builds sales in memory, turns them into receipt content, writes that as a PDF and reads the PDF
 * back with the command line tools pdftotext and pdfinfo, so the checks are on what a reader of
 * the paper would see. Two further tests drive the widgets: the receipt dialog with a replaced
 * file chooser, and a click path from a history row to the dialog. The tests share one temporary
 * folder, so their PDF names have to differ. Settings are redirected to a test folder before the
 * first test, and the global file chooser and clock are reset after each one.
 */
#include "SalesTestContext.h"

#include "core/models/Clock.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "features/dashboard/blocks/SaleRowsView.h"
#include "features/history/HistorySection.h"
#include "features/receipts/ReceiptContent.h"
#include "features/receipts/ReceiptDialog.h"
#include "features/receipts/ReceiptPaper.h"
#include "features/receipts/ReceiptRenderer.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

// addColumn and QFETCH carry values in a QVariant, which needs these types declared as metatypes.
// The macro has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(ledgora::SaleTransaction)
Q_DECLARE_METATYPE(ledgora::ReceiptPaper)

namespace {

// Local time without seconds; the receipt prints it as "2024-03-18 14:05".
const QDateTime soldAt(QDate(2024, 3, 18), QTime(14, 5));

// The id follows from the receipt number (3 gives "s-3"), and the history test relies on that.
// Customer, credit and cash received fields keep their defaults, so a test that needs them sets
// them on the result.
SaleTransaction sale(const QString &method, QList<SaleLine> lines, qint64 receiptNo)
{
    SaleTransaction s;
    s.id = QStringLiteral("s-") + QString::number(receiptNo);
    s.branch_id = QStringLiteral("b1");
    s.cashier_name = QStringLiteral("Cleo Cashier");
    s.payment_method = method;
    s.created_at = soldAt;
    s.lines = std::move(lines);
    s.receipt_no = receiptNo;
    return s;
}

// The PDF's text as laid out (a label and its value on one row), every run of blanks and line
// ends made one space (a wrapped name reads whole), ligatures ("ﬁ") as their letters and without
// the direction marks put around right-to-left text.
QString pdfText(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // An empty result stands for a tool that did not start, ran over 30 seconds or failed. Callers
    // must check for it, or look for a text that has to be there, before they check that something
    // is absent.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    // The compatibility form KC splits ligatures into letters and also turns no-break spaces into
    // plain ones. It leaves "×" and "•" as they are, so expected texts can use them.
    QString text = QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // These marks are invisible but would sit between the characters of a field and make a plain
    // contains() fail.
    text.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    return text.simplified();
}

// A right-to-left symbol comes out of the PDF in the order it is drawn.
bool holdsSymbol(const QString &text, const QString &symbol)
{
    // "د.إ" may be read back as "إ.د", so both orders count. For a symbol of one character, such
    // as "₦", the two are the same.
    QString reversed;
    for (auto it = symbol.crbegin(); it != symbol.crend(); ++it)
        reversed.append(*it);
    return text.contains(symbol) || text.contains(reversed);
}

// "Page size: 164.41 x 280.3 pts" -> the width in millimetres.
double pdfPageWidthMm(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {path});
    process.waitForFinished(30000);
    const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    const QRegularExpressionMatch match = size.match(QString::fromUtf8(process.readAllStandardOutput()));
    // A point is 1/72 inch and an inch 25.4 mm: 164.41 × 25.4 / 72 gives 58.0. Unreadable output
    // gives 0.0, which is outside the tolerance of every width tested here.
    return match.hasMatch() ? match.captured(1).toDouble() * 25.4 / 72.0 : 0.0;
}

int pdfPageCount(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {path});
    process.waitForFinished(30000);
    const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    // Without a match the captured text is empty and toInt() gives 0, which fails both the check
    // for one page and the check for more than one.
    return pages.match(QString::fromUtf8(process.readAllStandardOutput())).captured(1).toInt();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanup after each test and each data row. A slot ending in _data fills the table for the test
// of the same name.
class tst_Receipts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void pdfHoldsEveryField_data();
    void pdfHoldsEveryField();
    void creditReceiptOwesWhatIsLeft();
    void dialogSavesPdfAndKeepsPaper();
    void historyOpensTheReceiptOfARow();

private:
    // Deletes the folder and the PDFs in it when the test object goes, unless initTestCase turned
    // that off.
    QTemporaryDir m_dir;
};

void tst_Receipts::initTestCase()
{
    // The settings file goes to a test folder, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    // Must come after test mode is on, since the path would otherwise be the user's own settings
    // file. Removing it keeps settings of an earlier run out of this one; there may be none, so
    // the result is not checked.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                  + QStringLiteral("/ledgora-business.conf"));
    // A failed check here makes Qt Test skip the tests, instead of each one reporting missing
    // text. The pdfinfo tool of the page helpers comes in the same package.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext is missing: scripts/setup-deps installs poppler-utils");
    QVERIFY(m_dir.isValid());
    // LEDGORA_TEST_KEEP_FILES=1 keeps the PDFs for a look (their folder is printed).
    if (qEnvironmentVariableIsSet("LEDGORA_TEST_KEEP_FILES")) {
        m_dir.setAutoRemove(false);
        qInfo("receipts kept in %s", qPrintable(m_dir.path()));
    }
}

void tst_Receipts::cleanup()
{
    // The chooser of the dialog test captures local variables by reference, so it must not stay
    // installed once that test returns. Resetting it here also covers a failed check, which leaves
    // the test early.
    ReceiptDialog::setFileChooser(nullptr);
    Clock::setInstance(nullptr);
}

void tst_Receipts::pdfHoldsEveryField_data()
{
    // Each row below must stream its values in this order and with exactly these types, hence 80.0
    // and not 80 for the width.
    QTest::addColumn<SaleTransaction>("sale");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<ReceiptPaper>("paper");
    QTest::addColumn<double>("pageWidthMm");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    // The lines come to 2 × 5 = 10 and 1 × 1,250.50, together 1,260.50. Whole amounts are expected
    // without decimals, others with two and a thousands separator. The last number of a line does
    // not enter these sums.
    const QList<SaleLine> two = {SaleLine{QStringLiteral("Rice 5kg"), 2, 5.0, 3.0},
                                 SaleLine{QStringLiteral("Salt"), 1, 1250.5, 1.0}};
    QTest::newRow("cash, naira, 80 mm")
        << sale(QStringLiteral("Cash"), two, 7) << QStringLiteral("₦") << ReceiptPaper::Roll80 << 80.0
        << QStringList{QStringLiteral("Test Shop"), QStringLiteral("12 Market Road, Lagos"), QStringLiteral("Main"),
                       QStringLiteral("Receipt No. 7"), QStringLiteral("Date 2024-03-18 14:05"),
                       QStringLiteral("Cashier Cleo Cashier"), QStringLiteral("Rice 5kg"), QStringLiteral("2 × ₦5 ₦10"),
                       QStringLiteral("Salt"), QStringLiteral("1 × ₦1,250.50 ₦1,250.50"),
                       QStringLiteral("Total ₦1,260.50"), QStringLiteral("Payment Cash")}
        << QStringList{QStringLiteral("Customer"), QStringLiteral("Still owed"), QStringLiteral("Cash received")};

    SaleTransaction tendered = sale(QStringLiteral("Cash"), two, 11);
    // Change is what was received less the total: 1,300 - 1,260.50 = 39.50. The row before leaves
    // this field unset and expects no such line.
    tendered.cash_received = 1300.0;
    QTest::newRow("cash with the amount received, naira, 80 mm")
        << tendered << QStringLiteral("₦") << ReceiptPaper::Roll80 << 80.0
        << QStringList{QStringLiteral("Total ₦1,260.50"), QStringLiteral("Payment Cash"),
                       QStringLiteral("Cash received ₦1,300"), QStringLiteral("Change ₦39.50")}
        << QStringList{QStringLiteral("Still owed")};

    SaleTransaction named = sale(QStringLiteral("Card / POS"), two, 8);
    named.customer_name = QStringLiteral("Ada Obi");
    named.customer_phone = QStringLiteral("0803 000 1111");
    // "Total" is expected without its amount because the right-to-left symbol may be read back in
    // either order; holdsSymbol looks for it separately.
    QTest::newRow("card with a customer, dirham, 58 mm")
        << named << QStringLiteral("د.إ") << ReceiptPaper::Roll58 << 58.0
        << QStringList{QStringLiteral("Receipt No. 8"), QStringLiteral("Customer Ada Obi • 0803 000 1111"),
                       QStringLiteral("Payment Card / POS"), QStringLiteral("Total")}
        << QStringList{QStringLiteral("Still owed")};

    QList<SaleLine> many;
    QStringList names;
    // Sixty lines at 2 each make the total of 120. Every tenth name, six in all, is long enough to
    // wrap.
    for (int i = 1; i <= 60; ++i) {
        const QString name = i % 10 == 0
            ? QStringLiteral("Extra long product name number %1 that cannot fit on one line of roll paper").arg(i)
            : QStringLiteral("Item %1").arg(i);
        many.append(SaleLine{name, 1, 2.0, 1.0});
        names.append(name);
    }
    QTest::newRow("sixty lines and long names, A4")
        << sale(QStringLiteral("Bank Transfer"), many, 9) << QStringLiteral("₦") << ReceiptPaper::A4 << 210.0
        << (QStringList(names) << QStringLiteral("Total ₦120") << QStringLiteral("Payment Bank Transfer"))
        << QStringList{QStringLiteral("Customer")};
    QTest::newRow("sixty lines and long names, 58 mm")
        << sale(QStringLiteral("Cash"), many, 10) << QStringLiteral("$") << ReceiptPaper::Roll58 << 58.0
        << (QStringList(names) << QStringLiteral("Total $120")) << QStringList{};
}

void tst_Receipts::pdfHoldsEveryField()
{
    // QFETCH names the variable after its column, so inside this test "sale" is the row's
    // transaction and hides the helper function.
    QFETCH(SaleTransaction, sale);
    QFETCH(QString, symbol);
    QFETCH(ReceiptPaper, paper);
    QFETCH(double, pageWidthMm);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);

    const ReceiptContent receipt =
        receiptContent(sale, QStringLiteral("Test Shop"), QStringLiteral("12 Market Road, Lagos"),
                       BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}, symbol, 0.0);
    // The row's tag makes the file name, as in "cash,_naira,_80_mm.pdf", so tags must be unique
    // and usable as file names.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                                        + QStringLiteral(".pdf"));
    QVERIFY(writeReceiptPdf(path, receipt, paper));

    const QString text = pdfText(path);
    // The checks for absent fields would pass on an empty text.
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    for (const QString &field : expected)
        QVERIFY2(text.contains(field), qPrintable(QStringLiteral("missing \"%1\" in: %2").arg(field, text)));
    for (const QString &field : absent)
        QVERIFY2(!text.contains(field), qPrintable(QStringLiteral("unexpected \"%1\" in: %2").arg(field, text)));
    QVERIFY2(holdsSymbol(text, symbol), qPrintable(text));
    // Half a millimetre allows for page sizes rounded to points, one point being about 0.35 mm.
    QVERIFY2(qAbs(pdfPageWidthMm(path) - pageWidthMm) < 0.5, qPrintable(QString::number(pdfPageWidthMm(path))));
    // Roll paper is one page as long as the receipt; A4 continues on further pages.
    if (paper != ReceiptPaper::A4)
        QCOMPARE(pdfPageCount(path), 1);
    else if (sale.lines.size() > 40)
        QVERIFY(pdfPageCount(path) > 1);
}

void tst_Receipts::creditReceiptOwesWhatIsLeft()
{
    // A credit sale of ₦14 with ₦5 repaid, read from the store as History and the till do.
    SalesTestContext context;
    context.appStore.business().business_address = QStringLiteral("12 Market Road");
    SaleTransaction credit = sale(QStringLiteral("Credit"),
                                  {SaleLine{QStringLiteral("Rice"), 2, 5.0, 3.0}, SaleLine{QStringLiteral("Salt"), 1, 4.0, 1.5}},
                                  42);
    // The phone is set on the credit fields alone, so "Ada Obi • 0803" below shows that the
    // receipt takes it from there.
    credit.credit_customer_name = QStringLiteral("Ada Obi");
    credit.credit_customer_phone = QStringLiteral("0803");
    credit.customer_name = QStringLiteral("Ada Obi");
    context.appStore.till().sales = {credit};
    CreditPaymentRecord payment;
    // The repayment is tied to the sale by this id: 14 - 5 leaves the ₦9 expected below.
    payment.sale_id = credit.id;
    payment.amount = 5.0;
    payment.id = QStringLiteral("p1");
    context.appStore.customers().credit_payments = {payment};

    const ReceiptContent receipt = receiptContent(context.appStore, credit);
    QCOMPARE(receipt.businessName, QStringLiteral("Test Shop"));
    QCOMPARE(receipt.branchName, QStringLiteral("Main"));
    QCOMPARE(receipt.customer, QStringLiteral("Ada Obi • 0803"));
    QCOMPARE(receipt.stillOwed, QStringLiteral("₦9"));

    const QString path = m_dir.filePath(QStringLiteral("credit.pdf"));
    QVERIFY(writeReceiptPdf(path, receipt, ReceiptPaper::Roll80));
    const QString text = pdfText(path);
    for (const QString &field : {QStringLiteral("Receipt No. 42"), QStringLiteral("Total ₦14"),
                                 QStringLiteral("Payment Credit"), QStringLiteral("Customer Ada Obi • 0803"),
                                 QStringLiteral("Still owed ₦9")})
        QVERIFY2(text.contains(field), qPrintable(QStringLiteral("missing \"%1\" in: %2").arg(field, text)));
    // A net total is expected once something has been returned, not before.
    QVERIFY(!text.contains(QStringLiteral("Net total")));

    // Reprinted after one rice came back and went off the debt: the sale as rung up, the returned
    // line, the net total, and what is still owed adds up from them (14 - 5 - 5 repaid).
    SaleReturnRecord back;
    back.id = QStringLiteral("r1");
    back.amount = 5.0;
    back.debt_reduction = 5.0;
    back.lines = {SaleReturnLine{QStringLiteral("i-rice"), QStringLiteral("Rice"), 1, 5.0, 3.0, true}};
    credit.returns = {back};
    // The store holds its own copy of the sale, so the return has to be put there as well as on
    // the local one.
    context.appStore.till().sales = {credit};
    const ReceiptContent returned = receiptContent(context.appStore, credit);
    QCOMPARE(returned.total, QStringLiteral("₦14"));
    QCOMPARE(returned.returnedLines.size(), 1);
    QCOMPARE(returned.returnedLines[0].total, QStringLiteral("-₦5"));
    QCOMPARE(returned.netTotal, QStringLiteral("₦9"));
    QCOMPARE(returned.stillOwed, QStringLiteral("₦4"));
    // Overwrites the first PDF, whose text has already been read.
    QVERIFY(writeReceiptPdf(path, returned, ReceiptPaper::Roll80));
    const QString reprinted = pdfText(path);
    for (const QString &field : {QStringLiteral("Total ₦14"), QStringLiteral("Returned"), QStringLiteral("1 × ₦5 -₦5"),
                                 QStringLiteral("Net total ₦9"), QStringLiteral("Still owed ₦4")})
        QVERIFY2(reprinted.contains(field), qPrintable(QStringLiteral("missing \"%1\" in: %2").arg(field, reprinted)));
}

void tst_Receipts::dialogSavesPdfAndKeepsPaper()
{
    SalesTestContext context;
    const ReceiptContent receipt = receiptContent(
        sale(QStringLiteral("Cash"), {SaleLine{QStringLiteral("Soap"), 3, 2.5, 1.0}}, 5), QStringLiteral("Test Shop"),
        QString(), BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}, QStringLiteral("₦"), 0.0);

    QString suggested;
    const QString chosen = m_dir.filePath(QStringLiteral("saved-receipt"));
    // Stands in for the file dialog, which would wait for a user. It records the suggested path
    // and answers with a name without an extension.
    ReceiptDialog::setFileChooser([&](QWidget *, const QString &path) {
        suggested = path;
        return chosen;
    });
    // QPointer turns null when the dialog is destroyed, which the wait after saving depends on.
    QPointer<ReceiptDialog> dialog = ReceiptDialog::open(receipt, &context.window);
    QVERIFY(dialog->findChild<QPlainTextEdit *>(QStringLiteral("receiptPreview"))->toPlainText().contains(
        QStringLiteral("Receipt No. 5")));
    auto *paper = dialog->findChild<QComboBox *>(QStringLiteral("receiptPaperCombo"));
    QCOMPARE(paper->accessibleName(), QStringLiteral("Paper"));
    // The combo box keeps the paper as an int, so the enum is cast for the lookup. Changing the
    // selection is what stores the choice.
    paper->setCurrentIndex(paper->findData(int(ReceiptPaper::Roll58)));
    QCOMPARE(loadReceiptPaper(), ReceiptPaper::Roll58); // kept for the next receipt of this till

    dialog->save();
    QVERIFY(suggested.endsWith(QStringLiteral("Receipt-5.pdf")));
    // The chosen name had no extension, so saving has to add ".pdf".
    QVERIFY(QFile::exists(chosen + QStringLiteral(".pdf")));
    QVERIFY(pdfText(chosen + QStringLiteral(".pdf")).contains(QStringLiteral("3 × ₦2.50 ₦7.50")));
    QVERIFY(qAbs(pdfPageWidthMm(chosen + QStringLiteral(".pdf")) - 58.0) < 0.5);
    // Runs the event loop until the dialog is gone, as its deletion need not happen inside save().
    QTRY_VERIFY(!dialog);

    // An unwritable place: the dialog stays open and says so.
    ReceiptDialog::setFileChooser([](QWidget *, const QString &) { return QStringLiteral("/nonexistent-dir/x.pdf"); });
    dialog = ReceiptDialog::open(receipt, &context.window);
    dialog->save();
    // The pointer is tested first, so a dialog that wrongly closed fails the check instead of
    // crashing it.
    QVERIFY(dialog && dialog->isVisible());
    dialog->close();

    // Back to the default paper for the other tests of this run.
    saveReceiptPaper(ReceiptPaper::Roll80);
}

void tst_Receipts::historyOpensTheReceiptOfARow()
{
    // Sets the present to 14:15 on the day of the sale, so the result does not depend on when the
    // test runs. It is installed before the section is built.
    Clock::setInstance(std::make_unique<FixedClock>(soldAt.addSecs(600)));
    SalesTestContext context;
    context.appStore.till().sales = {
        sale(QStringLiteral("Cash"), {SaleLine{QStringLiteral("Soap"), 1, 2.5, 1.0}}, 3)};
    auto *history = new HistorySection(context);
    context.host(history);
    context.window.show();
    // The clicks below use row positions in the view, which need a window that is shown and laid
    // out.
    QVERIFY(QTest::qWaitForWindowExposed(&context.window));

    SaleRowsView *view = history->view();
    const QModelIndex row = history->model()->index(0, 0);
    // Opens the sale's row; its child rows have no place on screen to click until then.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(row).center());
    const QModelIndex receiptRow = history->model()->index(1, 0, row);
    QCOMPARE(receiptRow.data().toString(), QStringLiteral("Receipt No. 3"));
    // Created after the first click, so the count covers the click on the receipt row alone.
    QSignalSpy requested(view, &SaleRowsView::receiptRequested);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(receiptRow).center());
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toString(), QStringLiteral("s-3"));
    // The dialog is looked up as a child of the window, and checked before it is used.
    auto *dialog = context.window.findChild<ReceiptDialog *>();
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<QPlainTextEdit *>()->toPlainText().contains(QStringLiteral("Soap")));
    dialog->close();
}

// Supplies main() with the application object that widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Receipts)
#include "tst_receipts.moc"
