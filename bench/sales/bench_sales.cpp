// The till and the sales lists on a large branch: 20,000 products and 50,000 sales.
//
//   scan        handleSalesBarcodeSubmit for a code (lookup + cart update), median and worst
//   typed scan  the same code typed into the field key by key and Enter, as a scanner sends it
//   History / Reports   the section made, filled and painted once (first appearance), and
//               a rebuild after a store change
//
// Run: build-dir/bench/sales/bench_sales   (QT_QPA_PLATFORM=offscreen is set when absent)

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/history/HistorySection.h"
#include "features/reports/ReportsSection.h"
#include "features/till/SalesSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace ledgora;

namespace {

constexpr int productCount = 20000;
constexpr int saleCount = 50000;
constexpr int scans = 2000;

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
    QString currentSection() const override { return current; }
    void goToSection(const QString &name) override { current = name; }
    void showSectionDirectly(const QString &name) override { current = name; }
    DashboardSection *section(const QString &) override { return nullptr; }
    void showMessage(const QString &) override {}
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    BackendClient client;
    AppStore appStore;
    AppNavigator screens;
    QWidget window;
    QString current = DashboardSections::sales;
};

QString barcodeOf(int i)
{
    return QStringLiteral("59%1").arg(i, 11, 10, QLatin1Char('0'));
}

void fill(AppStore &store)
{
    store.business().business_id = QStringLiteral("biz");
    store.business().currency = CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")};
    store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}};
    store.business().active_branch_id = QStringLiteral("b1");
    store.session().current_user = SessionUser{QStringLiteral("u1"), QStringLiteral("Owner"), UserRole::owner, QString()};
    store.catalogue().products.reserve(productCount);
    for (int i = 0; i < productCount; ++i) {
        Product p;
        p.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        p.branch_id = QStringLiteral("b1");
        p.name = QStringLiteral("Product %1").arg(i);
        p.sku = QStringLiteral("SKU-%1").arg(i);
        p.barcode = barcodeOf(i);
        p.cost_price = 100 + i % 50;
        p.selling_price = 150 + i % 70;
        p.quantity = 100000;
        store.catalogue().products.append(p);
    }
    // 50,000 sales over the last 400 days, oldest first as the backend returns them; about 125
    // fall on today.
    const QDateTime now = QDateTime::currentDateTime();
    QRandomGenerator random(7);
    store.till().sales.reserve(saleCount);
    for (int i = 0; i < saleCount; ++i) {
        SaleTransaction s;
        s.id = QStringLiteral("10000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        s.branch_id = QStringLiteral("b1");
        s.cashier_id = i % 3 == 0 ? QStringLiteral("u1") : QStringLiteral("u2");
        s.cashier_name = i % 3 == 0 ? QStringLiteral("Owner") : QStringLiteral("Cashier");
        s.payment_method = i % 5 == 0 ? QStringLiteral("Credit") : QStringLiteral("Cash");
        s.created_at = now.addSecs(-qint64(saleCount - i) * 400 * 86400 / saleCount);
        const int lines = 1 + int(random.bounded(3));
        for (int l = 0; l < lines; ++l) {
            const int product = int(random.bounded(productCount));
            s.lines.append(SaleLine{QStringLiteral("Product %1").arg(product), 1 + int(random.bounded(4)),
                                    150.0 + product % 70, 100.0 + product % 50});
        }
        store.till().sales.append(s);
    }
}

struct Stats
{
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

Stats stats(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return Stats{ns[ns.size() / 2] / 1000.0, ns[ns.size() * 99 / 100] / 1000.0, ns.back() / 1000.0};
}

template<typename Section>
void measureSection(BenchContext &context, const char *label, const std::function<void(Section *)> &change)
{
    QElapsedTimer timer;
    timer.start();
    auto *section = new Section(context);
    context.window.layout()->addWidget(section);
    section->show();
    context.window.grab(); // lays out and paints once, as the first frame does
    const double firstMs = timer.nsecsElapsed() / 1e6;

    std::vector<qint64> rebuilds;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        change(section);
        context.window.grab();
        rebuilds.push_back(timer.nsecsElapsed());
    }
    std::sort(rebuilds.begin(), rebuilds.end());
    std::printf("%-34s first appearance %7.1f ms, rebuild median %7.1f ms\n", label, firstMs,
                rebuilds[rebuilds.size() / 2] / 1e6);
    delete section;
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
    std::printf("branch: %d products, %d sales\n", productCount, saleCount);

    // --- the till ---
    auto *sales = new SalesSection(context);
    context.window.layout()->addWidget(sales);
    context.window.grab();
    QRandomGenerator random(11);
    std::vector<qint64> submit;
    std::vector<qint64> typed;
    QElapsedTimer timer;
    for (int i = 0; i < scans; ++i) {
        if (i % 40 == 0)
            sales->leave(); // a new customer: empty cart
        const QString code = barcodeOf(int(random.bounded(productCount)));
        timer.start();
        sales->handleSalesBarcodeSubmit(code);
        submit.push_back(timer.nsecsElapsed());
        QCoreApplication::processEvents(); // the focus step and the repaint, between scans
    }
    sales->leave();
    std::vector<qint64> lookups;
    for (int i = 0; i < scans; ++i) {
        const QString code = barcodeOf(int(random.bounded(productCount)));
        timer.start();
        const Product *found = context.appStore.till().findProductByBarcode(code);
        lookups.push_back(timer.nsecsElapsed());
        Q_ASSERT(found);
        Q_UNUSED(found);
    }
    for (int i = 0; i < scans / 10; ++i) {
        const QString code = barcodeOf(int(random.bounded(productCount)));
        timer.start();
        QTest::keyClicks(sales->scanner(), code);
        QTest::keyClick(sales->scanner(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the deferred filter and grid layout of the scan
        typed.push_back(timer.nsecsElapsed());
    }
    const Stats s = stats(submit);
    const Stats t = stats(typed);
    std::printf("scan (lookup + cart update)        median %6.1f us, p99 %6.1f us, max %7.1f us (%d scans)\n",
                s.medianUs, s.p99Us, s.maxUs, scans);
    const Stats l = stats(lookups);
    std::printf("  of which findProductByBarcode    median %6.1f us, p99 %6.1f us, max %7.1f us\n",
                l.medianUs, l.p99Us, l.maxUs);
    std::printf("typed scan (13 keys, Enter, idle)  median %6.1f us, p99 %6.1f us, max %7.1f us (%d scans)\n",
                t.medianUs, t.p99Us, t.maxUs, scans / 10);
    std::vector<qint64> tables;
    std::vector<qint64> rebuilds;
    for (int i = 0; i < 5; ++i) {
        context.appStore.notifyListeners(); // drops the store's table of codes
        timer.start();
        context.appStore.till().findProductByBarcode(QString());
        tables.push_back(timer.nsecsElapsed());
        context.appStore.notifyListeners();
        timer.start();
        sales->refresh();
        context.window.grab();
        rebuilds.push_back(timer.nsecsElapsed());
    }
    std::sort(tables.begin(), tables.end());
    std::sort(rebuilds.begin(), rebuilds.end());
    std::printf("%-34s median %7.1f ms (of which the table of codes %5.1f ms)\n",
                "Sales rebuild after a store change", rebuilds[2] / 1e6, tables[2] / 1e6);
    delete sales;

    // --- History: today by default, then the whole year (about 45,000 rows) ---
    measureSection<HistorySection>(context, "History (Daily; rebuild: Yearly)", [](HistorySection *h) {
        h->setHistoryPeriod(HistoryPeriod::Yearly);
    });
    context.current = DashboardSections::reports;
    measureSection<ReportsSection>(context, "Reports", [](ReportsSection *r) { r->refresh(); });
    return 0;
}
