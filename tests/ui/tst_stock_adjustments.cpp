// Reports → "Stock adjustments": the period's adjustments of the branch read from the backend, the
// totals by reason with the value lost and found at cost, and the CSV export of the lines.

#include "CatalogueTestContext.h"

#include "core/models/Clock.h"
#include "features/reports/StockAdjustmentsDialog.h"
#include "ui/widgets/CsvExportRunner.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

QJsonObject adjustment(const QString &id, const QString &branch, const QString &product, int before, int after,
                       double cost, const QString &reason, const QString &at)
{
    return QJsonObject{{"id", id}, {"business_id", "biz"}, {"branch_id", branch}, {"product_name", product},
                       {"quantity_before", before}, {"quantity_after", after}, {"unit_cost", cost},
                       {"reason", reason}, {"user_name", "Ada Obi"}, {"created_at", at}};
}

} // namespace

class TestStockAdjustments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { qputenv("TZ", "UTC"); }
    void cleanup() { Clock::setInstance(nullptr); }

    void periods_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("until");
        const QDateTime mid(QDate(2025, 3, 15), QTime(13, 0));
        QTest::newRow("this month") << "this_month" << mid << QDate(2025, 3, 1) << QDate(2025, 4, 1);
        QTest::newRow("last month over the new year")
            << "last_month" << QDateTime(QDate(2025, 1, 10), QTime(8, 0)) << QDate(2024, 12, 1) << QDate(2025, 1, 1);
        QTest::newRow("last 30 days, today included") << "last_30_days" << mid << QDate(2025, 2, 14) << QDate(2025, 3, 16);
        QTest::newRow("this year") << "this_year" << mid << QDate(2025, 1, 1) << QDate(2026, 1, 1);
    }
    void periods()
    {
        QFETCH(QString, period);
        QFETCH(QDateTime, now);
        QFETCH(QDate, from);
        QFETCH(QDate, until);
        const auto [start, end] = stockAdjustmentPeriod(period, now);
        QCOMPARE(start, QDateTime(from, QTime(0, 0)));
        QCOMPARE(end, QDateTime(until, QTime(0, 0)));
    }

    void byReasonAndExport()
    {
        CatalogueTestContext ctx;
        Clock::setInstance(std::make_unique<FixedClock>(QDateTime(QDate(2025, 3, 15), QTime(13, 0))));
        ctx.bed.fake.setTable(
            QStringLiteral("stock_adjustments"),
            {adjustment("a1", "b1", "Rice", 10, 7, 1000, "theft", "2025-03-02T10:00:00Z"),
             adjustment("a2", "b1", "Oil", 4, 2, 700, "damaged", "2025-03-03T10:00:00Z"),
             adjustment("a3", "b1", "Rice", 7, 8, 1000, "found", "2025-03-04T10:00:00Z"),
             adjustment("a4", "b1", "Rice", 20, 10, 1000, "theft", "2025-02-27T10:00:00Z"), // last month
             adjustment("a5", "b2", "Soap", 9, 1, 50, "theft", "2025-03-05T10:00:00Z")}); // other branch
        StockAdjustmentsDialog dialog(ctx);
        dialog.show();
        dialog.load();
        QTRY_COMPARE(dialog.adjustments().size(), 3);
        QCOMPARE(dialog.summaryLabel()->text(),
                 QStringLiteral("Value lost: ") + ctx.money(4400) + QStringLiteral(" \u2022 Value found: ")
                     + ctx.money(1000) + QStringLiteral(" \u2022 Net: ") + ctx.money(-3400)
                     + QStringLiteral(" \u2022 5 units lost, 1 found"));
        QTableWidget *reasons = dialog.reasonTable();
        QCOMPARE(reasons->rowCount(), 3);
        // In the order of the reasons: damaged, theft, found.
        QCOMPARE(reasons->item(0, 0)->text(), QStringLiteral("Damaged"));
        QCOMPARE(reasons->item(1, 0)->text(), QStringLiteral("Theft"));
        QCOMPARE(reasons->item(1, 2)->text(), QStringLiteral("3"));
        QCOMPARE(reasons->item(1, 4)->text(), ctx.money(3000));
        QCOMPARE(reasons->item(2, 3)->text(), QStringLiteral("1"));

        // Last month: the older theft only.
        auto *period = dialog.findChild<QComboBox *>(QStringLiteral("stockAdjustmentsPeriod"));
        period->setCurrentIndex(period->findData(QStringLiteral("last_month")));
        QTRY_COMPARE(dialog.adjustments().size(), 1);
        QCOMPARE(dialog.adjustments().first().id, QStringLiteral("a4"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("adjustments.csv"));
        const CsvExportOutcome outcome =
            writeCsvExport(stockAdjustmentsExport(dialog.adjustments(), QStringLiteral("NGN"), QStringLiteral("x.csv")),
                           path, nullptr);
        QCOMPARE(outcome.result, CsvExportOutcome::Written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"),
                                                                                                Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Date,Product,Before,After,Difference,Unit cost (NGN),Value (NGN),Reason,By"));
        QCOMPARE(lines.at(1), QStringLiteral("2025-02-27 10:00:00,Rice,20,10,-10,1000.00,-10000.00,Theft,Ada Obi"));
    }
};

QTEST_MAIN(TestStockAdjustments)
#include "tst_stock_adjustments.moc"
