// Reports with its charts, and the CSV export of sales, on a branch the size of the scale-50 demo
// shop (3,000 products, 50,086 sales with about 200,000 lines over the last year).
//
//   Reports      the section made, filled and painted once (first appearance; the target is
//                100 ms), then a rebuild after a store change and after each chart period
//   export       every sale with its lines written by the export (chunks, writer, UTF-8, file),
//                against a plain loop that writes the same bytes with no writer and no chunks
//                (the target is under 2x); the two files are compared byte for byte
//
// Run: build-dir/bench/reports/bench_reports   (QT_QPA_PLATFORM=offscreen is set when absent)

#include "core/backend/BackendClient.h"
#include "core/export/CsvWriter.h"
#include "core/export/ExportTables.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/reports/ReportCharts.h"
#include "features/reports/ReportsSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/CsvExportRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

using namespace ledgora;

namespace {

constexpr int productCount = 3000;
constexpr int saleCount = 50086;

class BenchContext : public DashboardContext
{
public:
    BenchContext()
        : client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("bench"),
                 std::make_unique<MemorySessionStorage>())
        , appStore(client)
    {
        window.resize(1280, 720);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    AppStore &store() const override { return const_cast<AppStore &>(appStore); }
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    QWidget *page() override { return &window; }
    bool isShown() const override { return true; }
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::owner); }
    QString homeSection() const override { return DashboardSections::overview; }
    QString currentSection() const override { return DashboardSections::reports; }
    void goToSection(const QString &) override {}
    void showSectionDirectly(const QString &) override {}
    DashboardSection *section(const QString &) override { return nullptr; }
    void showMessage(const QString &) override {}
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    BackendClient client;
    AppStore appStore;
    AppNavigator screens;
    QWidget window;
};

void fill(AppStore &store)
{
    store.business().business_id = QStringLiteral("biz");
    store.business().currency = CurrencyOption{QStringLiteral("GHS"), QStringLiteral("Ghanaian Cedi"), QStringLiteral("GH₵")};
    store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}};
    store.business().active_branch_id = QStringLiteral("b1");
    store.session().current_user = SessionUser{QStringLiteral("u1"), QStringLiteral("Owner"), UserRole::owner, QString()};
    const QStringList methods{QStringLiteral("Cash"), QStringLiteral("Card / POS"), QStringLiteral("Mobile Money"),
                              QStringLiteral("Bank Transfer"), QStringLiteral("Credit")};
    const QDateTime now = QDateTime::currentDateTime();
    QRandomGenerator random(7);
    store.till().sales.reserve(saleCount);
    for (int i = 0; i < saleCount; ++i) {
        SaleTransaction s;
        s.id = QStringLiteral("10000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        s.branch_id = QStringLiteral("b1");
        s.cashier_id = i % 3 == 0 ? QStringLiteral("u1") : QStringLiteral("u2");
        s.cashier_name = i % 3 == 0 ? QStringLiteral("Owner") : QStringLiteral("Akua, \"front\" till");
        s.payment_method = methods[i % methods.size()];
        if (s.payment_method == QLatin1String("Credit")) {
            s.credit_customer_name = QStringLiteral("Customer %1").arg(i % 400);
            s.credit_customer_phone = QStringLiteral("+233 20 %1").arg(i % 400);
        }
        s.created_at = now.addSecs(-qint64(saleCount - i) * 365 * 86400 / saleCount);
        const int lines = 1 + int(random.bounded(7));
        for (int l = 0; l < lines; ++l) {
            const int product = int(random.bounded(productCount));
            s.lines.append(SaleLine{QStringLiteral("Product %1").arg(product), 1 + int(random.bounded(4)),
                                    150.0 + product % 70 + 0.25, 100.0 + product % 50});
        }
        store.till().sales.append(s);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The same bytes as the export, written by hand and to a file the same way: the header, then per
// line the sale's fields and the line's, quoting what needs quotes and guarding the leading "+" of
// the phone numbers, handed to a QSaveFile 500 sales at a time and committed, as the export does.
bool plainCsv(const QList<SaleTransaction> &sales, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    auto field = [](const QString &text) {
        QString value = text;
        if (!value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front()))
            value.prepend(QLatin1Char('\''));
        if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n'))
            || value.contains(QLatin1Char('\r')))
            return QLatin1Char('"') + value.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        return value;
    };
    QString text = QStringLiteral("Sale ID,Receipt No.,Date,Cashier,Payment method,Customer,Customer phone,Product,"
                                  "Quantity,Returned quantity,Unit price (GHS),Unit cost (GHS),Line total (GHS),"
                                  "Sale total (GHS),Returned (GHS),Net total (GHS)\r\n");
    bool ok = file.write(CsvWriter::utf8Bom()) >= 0;
    qsizetype inChunk = 0;
    for (qsizetype i = sales.size() - 1; ok && i >= 0; --i) {
        const SaleTransaction &s = sales[i];
        const bool credit = s.payment_method == QLatin1String("Credit");
        const QString head = s.id + QLatin1Char(',')
                             + (s.receipt_no > 0 ? QString::number(s.receipt_no) : QString()) + QLatin1Char(',')
                             + s.created_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(',')
                             + field(s.cashier_name) + QLatin1Char(',') + field(s.payment_method) + QLatin1Char(',')
                             + field(credit ? s.credit_customer_name : s.customer_name) + QLatin1Char(',')
                             + field(credit ? s.credit_customer_phone : s.customer_phone) + QLatin1Char(',');
        const double returned = s.returnedAmount();
        const QString totals = QString::number(s.total(), 'f', 2) + QLatin1Char(',')
                               + QString::number(returned, 'f', 2) + QLatin1Char(',')
                               + QString::number(s.total() - returned, 'f', 2);
        for (const SaleLine &line : s.lines) {
            text += head + field(line.product_name) + QLatin1Char(',') + QString::number(line.quantity) + QLatin1Char(',')
                    + QString::number(line.id.isEmpty() ? 0 : s.returnedQuantity(line.id)) + QLatin1Char(',')
                    + QString::number(line.unit_price, 'f', 2) + QLatin1Char(',')
                    + QString::number(line.unit_cost, 'f', 2) + QLatin1Char(',')
                    + QString::number(line.unit_price * line.quantity, 'f', 2) + QLatin1Char(',') + totals
                    + QStringLiteral("\r\n");
        }
        if (++inChunk == 500 || i == 0) {
            ok = file.write(text.toUtf8()) >= 0;
            text.clear();
            inChunk = 0;
        }
    }
    return ok && file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyDark(&app);

    BenchContext context;
    fill(context.appStore);
    context.window.show();
    QCoreApplication::processEvents();
    qsizetype lines = 0;
    for (const SaleTransaction &s : context.appStore.till().sales)
        lines += s.lines.size();
    std::printf("branch: %d products, %d sales, %lld lines\n", productCount, saleCount, (long long)lines);

    // --- Reports with the charts ---
    std::vector<double> first;
    std::vector<double> rebuild;
    std::vector<double> yearly;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto *reports = new ReportsSection(context);
        context.window.layout()->addWidget(reports);
        reports->show();
        context.window.grab(); // lays out and paints once, as the first frame does
        first.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        reports->refresh();
        context.window.grab();
        rebuild.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        reports->charts()->findChild<QPushButton *>(QStringLiteral("yearlyChartChipButton"))->click();
        context.window.grab();
        yearly.push_back(timer.nsecsElapsed() / 1e6);
        delete reports;
    }
    std::printf("Reports with charts, first appearance  median %7.1f ms (target 100 ms)\n", median(first));
    std::printf("Reports rebuild after a store change   median %7.1f ms\n", median(rebuild));
    std::printf("Charts switched to This year           median %7.1f ms\n", median(yearly));

    // --- CSV export of every sale with its lines, newest first as History lists them ---
    QTemporaryDir dir;
    const QList<SaleTransaction> &sales = context.appStore.till().sales;
    std::vector<double> exported;
    std::vector<double> plain;
    QByteArray exportedBytes;
    QByteArray plainBytes;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::vector<qsizetype> all(size_t(sales.size()));
        std::iota(all.rbegin(), all.rend(), qsizetype(0));
        const CsvExport table = salesExport(sales, std::move(all), QStringLiteral("GHS"), QStringLiteral("sales.csv"));
        const CsvExportOutcome outcome = writeCsvExport(table, dir.filePath(QStringLiteral("export.csv")), &context.window);
        exported.push_back(timer.nsecsElapsed() / 1e6);
        if (outcome.result != CsvExportOutcome::Written) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(outcome.error));
            return 1;
        }

        timer.restart();
        if (!plainCsv(sales, dir.filePath(QStringLiteral("plain.csv"))))
            return 1;
        plain.push_back(timer.nsecsElapsed() / 1e6);
    }
    {
        QFile a(dir.filePath(QStringLiteral("export.csv")));
        QFile b(dir.filePath(QStringLiteral("plain.csv")));
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
            return 1;
        exportedBytes = a.readAll();
        plainBytes = b.readAll();
    }
    const double e = median(exported);
    const double p = median(plain);
    std::printf("export, all sales with lines          median %7.1f ms (%.1f MB)\n", e, exportedBytes.size() / 1e6);
    std::printf("plain loop, same bytes                median %7.1f ms -> ratio %.2f (target under 2)\n", p, e / p);
    std::printf("files identical: %s\n", exportedBytes == plainBytes ? "yes" : "NO");
    return exportedBytes == plainBytes ? 0 : 1;
}
