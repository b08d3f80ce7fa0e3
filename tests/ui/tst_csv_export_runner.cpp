/*
 * Exports sales to CSV files and checks both the files and what the user is told about them. Two
 * tests build a table from many generated sales and write it directly, with a zero-interval timer
 * acting on the window during the write: one proves that events still run, the other cancels
 * halfway. The last goes through the history section's button, with a replaced file picker and a
 * fixed clock. The picker and clock are set for the whole process, so cleanup resets them after
 * each test.
 */
#include "SalesTestContext.h"

#include "core/export/CsvWriter.h"
#include "core/models/Clock.h"
#include "features/history/HistorySection.h"
#include "ui/widgets/CsvExportRunner.h"

#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

// Fixed, so the day that "today" covers and the suggested file name do not change with the date of
// the run.
const QDateTime now(QDate(2024, 3, 18), QTime(15, 0));

// Sales are one second apart, newest first, with ids counting up from s-0. Each has two lines and
// so fills two rows in the file, and the comma in "Rice, 5kg" forces the writer to quote that
// field.
QList<SaleTransaction> manySales(int count)
{
    QList<SaleTransaction> sales;
    sales.reserve(count);
    for (int i = 0; i < count; ++i) {
        SaleTransaction s;
        s.id = QStringLiteral("s-%1").arg(i);
        s.branch_id = QStringLiteral("b1");
        s.cashier_name = QStringLiteral("Cleo");
        s.payment_method = QStringLiteral("Cash");
        s.created_at = now.addSecs(-i);
        s.lines = {SaleLine{QStringLiteral("Rice, 5kg"), 2, 5.0, 3.0}, SaleLine{QStringLiteral("Salt"), 1, 4.0, 1.5}};
        sales.append(s);
    }
    return sales;
}

// Gives an empty string if the file cannot be opened, so a missing file shows up as a failed
// comparison in the caller.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class tst_CsvExportRunner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void largeExportKeepsTheWindowResponsive();
    void cancelLeavesNoFile();
    void historyExportsTheShownPeriod();

private:
    // Shared by all tests of this class, which is why each one writes under a different name. The
    // folder is removed together with the test object.
    QTemporaryDir m_dir;
};

// The picker set by the history test refers to that test's locals and must not stay installed
// after it.
void tst_CsvExportRunner::cleanup()
{
    setCsvFilePicker(nullptr);
    Clock::setInstance(nullptr);
}

void tst_CsvExportRunner::largeExportKeepsTheWindowResponsive()
{
    QWidget window;
    window.show();
    const QList<SaleTransaction> sales = manySales(50000);
    // The export takes the sales to write as a list of indexes; 0 to count - 1 selects all of them
    // in their given order.
    std::vector<qsizetype> all(size_t(sales.size()));
    std::iota(all.begin(), all.end(), qsizetype(0));
    const CsvExport table = salesExport(sales, all, QStringLiteral("GHS"), QStringLiteral("sales.csv"));

    // A timer stands for the window's own work: it must keep firing while the file is written.
    int ticks = 0;
    bool sawProgress = false;
    QTimer ticker;
    // An interval of 0 fires on each pass of the event loop. If writing blocked the loop, ticks
    // would stay near zero.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        ++ticks;
        // The progress dialog is looked for during the write, because after it there may be
        // nothing left to find.
        if (window.findChild<QProgressDialog *>(QStringLiteral("csvExportProgress")))
            sawProgress = true;
    });
    ticker.start();

    const QString path = m_dir.filePath(QStringLiteral("large.csv"));
    // Returns only when the file is finished, yet lets the window's events run meanwhile.
    const CsvExportOutcome outcome = writeCsvExport(table, path, &window);
    ticker.stop();
    QCOMPARE(outcome.result, CsvExportOutcome::Written);
    // Items are sales, not rows of the file: 50000 here against 100001 rows below.
    QCOMPARE(outcome.items, 50000);
    QVERIFY2(ticks > 50, qPrintable(QStringLiteral("ticks: %1").arg(ticks)));
    QVERIFY(sawProgress);

    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(raw.read(3) == CsvWriter::utf8Bom()); // spreadsheets take the file as UTF-8
    raw.close();
    const QString text = readAll(path);
    const QList<QStringList> rows = parseCsv(text);
    // One header row, then two rows for each sale.
    QCOMPARE(rows.size(), 1 + 2 * 50000);
    QCOMPARE(rows[1][0], QStringLiteral("s-0"));
    // The name comes back whole, so its comma was not taken for a column break.
    QCOMPARE(rows[1][7], QStringLiteral("Rice, 5kg"));
    QCOMPARE(rows.last()[0], QStringLiteral("s-49999"));
    QCOMPARE(csvExportMessage(outcome), QStringLiteral("Exported 50000 records to large.csv."));
}

// Neither a cancelled nor a failed export may pass for a written one, and a cancelled one must
// leave an existing file of that name untouched.
void tst_CsvExportRunner::cancelLeavesNoFile()
{
    QWidget window;
    window.show();
    const QList<SaleTransaction> sales = manySales(20000);
    std::vector<qsizetype> all(size_t(sales.size()));
    std::iota(all.begin(), all.end(), qsizetype(0));
    const CsvExport table = salesExport(sales, all, QString(), QStringLiteral("sales.csv"));

    // A file already there stays as it was.
    const QString path = m_dir.filePath(QStringLiteral("kept.csv"));
    {
        // The inner block closes the file before the export starts, so the old contents are on
        // disk by then.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
    }
    QTimer canceller;
    canceller.setInterval(0);
    // Cancels only once the progress has moved past 0, so the export is stopped in the middle and
    // not before it began.
    QObject::connect(&canceller, &QTimer::timeout, &window, [&] {
        if (auto *progress = window.findChild<QProgressDialog *>(QStringLiteral("csvExportProgress")))
            if (progress->value() > 0)
                progress->cancel();
    });
    canceller.start();
    const CsvExportOutcome outcome = writeCsvExport(table, path, &window);
    canceller.stop();
    QCOMPARE(outcome.result, CsvExportOutcome::Cancelled);
    // Fewer items than sales proves that the cancel took effect before the end.
    QVERIFY(outcome.items < 20000);
    QCOMPARE(readAll(path), QStringLiteral("old contents\n"));
    QCOMPARE(csvExportMessage(outcome), QStringLiteral("Export cancelled. No file was written."));

    // A folder that does not exist fails with the reason.
    const CsvExportOutcome failed = writeCsvExport(table, m_dir.filePath(QStringLiteral("no/such/dir.csv")), &window);
    QCOMPARE(failed.result, CsvExportOutcome::Failed);
    QVERIFY(csvExportMessage(failed).startsWith(QStringLiteral("Could not write the file: ")));
}

void tst_CsvExportRunner::historyExportsTheShownPeriod()
{
    // Set before the context and section are made, so both see the fixed day from the start.
    Clock::setInstance(std::make_unique<FixedClock>(now));
    SalesTestContext context;
    // Of the four sales only "morning" and "noon" qualify: "old" is three days back and "other"
    // belongs to branch b2.
    SaleTransaction old = manySales(1)[0];
    old.id = QStringLiteral("s-old");
    old.created_at = now.addDays(-3);
    SaleTransaction morning = manySales(1)[0];
    morning.id = QStringLiteral("s-morning");
    morning.created_at = QDateTime(now.date(), QTime(8, 0));
    SaleTransaction other = morning;
    other.id = QStringLiteral("s-other-branch");
    other.branch_id = QStringLiteral("b2");
    SaleTransaction noon = morning;
    noon.id = QStringLiteral("s-noon");
    noon.created_at = QDateTime(now.date(), QTime(12, 0));
    // Letters outside ASCII check that the text survives being written and read as UTF-8.
    noon.lines = {SaleLine{QStringLiteral("Ɔdɔ ₵"), 3, 2.5, 1.0}};
    // "morning" is stored before "noon", so the newest-first rows below do not simply repeat the
    // stored order.
    context.appStore.till().sales = {old, morning, other, noon};

    auto *history = new HistorySection(context);
    context.host(history);
    QString asked;
    const QString path = m_dir.filePath(QStringLiteral("history.csv"));
    // Takes the place of the file dialog, keeping the suggested name for the check below and
    // choosing a path in the temporary folder.
    setCsvFilePicker([&](QWidget *, const QString &, const QString &suggested) {
        asked = suggested;
        return path;
    });
    auto *button = history->findChild<QPushButton *>(QStringLiteral("exportHistoryButton"));
    QVERIFY(button);
    QCOMPARE(button->accessibleName(), QStringLiteral("Export CSV"));
    // The file is read straight after this, so the click has to return only once the export is
    // done.
    button->click();

    QCOMPARE(asked, QStringLiteral("sales-daily-2024-03-18.csv"));
    const QList<QStringList> rows = parseCsv(readAll(path));
    // Today's sales of the branch, newest first as listed, one row per line.
    QCOMPARE(rows.size(), 1 + 1 + 2);
    QCOMPARE(rows[0][10], QStringLiteral("Unit price (NGN)"));
    // The noon sale has one line: 3 at 2.50 makes 7.50, with nothing taken off.
    QCOMPARE(rows[1], (QStringList{"s-noon", "", "2024-03-18 12:00:00", "Cleo", "Cash", "", "", "Ɔdɔ ₵", "3", "0",
                                   "2.50", "1.00", "7.50", "7.50", "0.00", "7.50", "", ""}));
    // The morning sale has two lines, so its id is repeated on both rows.
    QCOMPARE(rows[2][0], QStringLiteral("s-morning"));
    QCOMPARE(rows[3][0], QStringLiteral("s-morning"));
    // Two sales were exported, although they fill three rows.
    QCOMPARE(context.messages, QStringList{QStringLiteral("Exported 2 records to history.csv.")});

    // Cancelling the file dialog writes nothing and says nothing.
    setCsvFilePicker([](QWidget *, const QString &, const QString &) { return QString(); });
    button->click();
    // The count is still 1, the message of the first export.
    QCOMPARE(context.messages.size(), 1);
}

QTEST_MAIN(tst_CsvExportRunner)
#include "tst_csv_export_runner.moc"
