// Inventory on a large branch: 20,000 products, 500 suppliers, 5,000 stock receipts and 5,000
// product and stock entries in the audit trail.
//
//   Inventory      the section made, filled and painted once (first appearance, after another
//                  section has been on screen as the dashboard's would have been); made again
//                  (median of 5); a rebuild after a store change; the history tab shown
//   scrolling      the products list moved by a wheel step (3 rows) and by a page, each step
//                  painted: median, p99 and worst frame
//   dialogs        the product dialog (500 suppliers) and the receive-stock dialog (20,000
//                  products) made, laid out and painted once
//   Suppliers      the section with 500 suppliers, first appearance and one supplier opened
//
// Each figure is wall time and, in brackets, the CPU time of the UI thread: on a machine shared with
// other work the wall time grows with the load, the CPU time hardly.
//
// Run: build-dir/bench/inventory/bench_inventory   (QT_QPA_PLATFORM=offscreen is set when absent)

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/blocks/RecordRows.h"
#include "features/expenses/ExpensesSection.h"
#include "features/inventory/InventorySection.h"
#include "features/inventory/ProductDialog.h"
#include "features/purchases/ReceiveStockDialog.h"
#include "features/suppliers/SuppliersSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace ledgora;

namespace {

constexpr int productCount = 20000;
constexpr int supplierCount = 500;
constexpr int receiptCount = 5000;
constexpr int auditCount = 5000;

class BenchContext : public DashboardContext
{
public:
    BenchContext()
        : client(QUrl(QStringLiteral("http://127.0.0.1:9")),
                 QStringLiteral("bench"),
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
    QStringList allowedSections() const override
    {
        return DashboardSections::forRole(UserRole::owner);
    }
    QString homeSection() const override { return DashboardSections::overview; }
    QString currentSection() const override { return DashboardSections::inventory; }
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

QString idOf(int kind, int i)
{
    return QStringLiteral("%1-0000-4000-8000-%2")
        .arg(kind, 8, 10, QLatin1Char('0'))
        .arg(i, 12, 10, QLatin1Char('0'));
}

void fill(AppStore &store)
{
    store.business().business_id = QStringLiteral("biz");
    store.business().currency = CurrencyOption{
        QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")};
    store.business().branches = {
        BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}};
    store.business().active_branch_id = QStringLiteral("b1");
    store.session().current_user =
        SessionUser{QStringLiteral("u1"), QStringLiteral("Owner"), UserRole::owner, QString()};
    CatalogueStore &catalogue = store.catalogue();
    for (int i = 0; i < supplierCount; ++i)
        catalogue.suppliers.append(
            PersonRecord{idOf(1, i),
                         QStringLiteral("b1"),
                         QStringLiteral("Supplier %1").arg(i),
                         QStringLiteral("0803 555 %1").arg(i, 4, 10, QLatin1Char('0'))});
    catalogue.products.reserve(productCount);
    for (int i = 0; i < productCount; ++i) {
        Product p;
        p.id = idOf(2, i);
        p.branch_id = QStringLiteral("b1");
        p.name = QStringLiteral("Product %1").arg(i);
        p.sku = i % 4 == 0 ? QString() : QStringLiteral("SKU-%1").arg(i);
        p.barcode = QStringLiteral("59%1").arg(i, 11, 10, QLatin1Char('0'));
        p.cost_price = 100 + i % 50;
        p.selling_price = 150.5 + i % 70;
        p.quantity = i % 300;
        p.supplier_id = idOf(1, i % supplierCount);
        p.supplier_name = QStringLiteral("Supplier %1").arg(i % supplierCount);
        // A few photo paths that do not exist here: the placeholder is drawn after a file test.
        if (i % 10 == 0)
            p.photo_url = QStringLiteral("/nonexistent/photos/%1.jpg").arg(i);
        catalogue.products.append(p);
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < receiptCount; ++i) {
        const int product = (i * 7) % productCount;
        catalogue.purchases.append(
            PurchaseRecord{idOf(3, i),
                           QStringLiteral("b1"),
                           idOf(2, product),
                           QStringLiteral("Product %1").arg(product),
                           QStringLiteral("Supplier %1").arg(product % supplierCount),
                           10 + i % 40,
                           100.0 + i % 50,
                           now.addSecs(-qint64(receiptCount - i) * 600)});
    }
    for (int i = 0; i < auditCount; ++i) {
        const bool stock = i % 2 == 0;
        store.auditTrail().audit_logs.append(AuditRecord{
            idOf(4, i),
            QStringLiteral("b1"),
            QStringLiteral("Owner"),
            stock ? QStringLiteral("Stock received") : QStringLiteral("Product edited"),
            stock ? QStringLiteral("Product %1 +12 from Supplier 3 at 120.0 each").arg(i)
                  : QStringLiteral(
                        "Before: Product %1; SKU S; cost 100.0; price 150.0; supplier Supplier 1 | "
                        "After: Product %1; SKU S; cost 110.0; price 160.0; supplier Supplier 1")
                        .arg(i),
            now.addSecs(-qint64(auditCount - i) * 300)});
    }
}

double ms(qint64 ns)
{
    return ns / 1e6;
}

// CPU time of the calling thread.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Wall and CPU time since a start.
struct Stopwatch
{
    QElapsedTimer wall;
    qint64 cpuStart = 0;
    void start()
    {
        cpuStart = threadCpuNs();
        wall.start();
    }
    qint64 wallNs() const { return wall.nsecsElapsed(); }
    qint64 cpuNs() const { return threadCpuNs() - cpuStart; }
};

struct Stats
{
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

Stats stats(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return Stats{ms(ns[ns.size() / 2]), ms(ns[ns.size() * 99 / 100]), ms(ns.back())};
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

void report(const char *what, Timing timing, const char *target = nullptr)
{
    std::printf("%-40s %8.1f ms  (CPU %6.1f ms)%s%s\n",
                what,
                timing.wall,
                timing.cpu,
                target ? "   target " : "",
                target ? target : "");
}

// Median of `runs` timings of `step` (each followed by one painted frame of the window).
Timing medianOf(int runs, const std::function<void()> &step, QWidget &frame)
{
    std::vector<qint64> wall;
    std::vector<qint64> cpu;
    Stopwatch watch;
    for (int i = 0; i < runs; ++i) {
        watch.start();
        step();
        frame.grab();
        wall.push_back(watch.wallNs());
        cpu.push_back(watch.cpuNs());
    }
    return Timing{stats(wall).median, stats(cpu).median};
}

// Frames while the list is scrolled from top to bottom in steps of `step` pixels.
Stats scroll(RecordRowsView *view, int step, int frames)
{
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    std::vector<qint64> times;
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        view->viewport()->grab();
        times.push_back(timer.nsecsElapsed());
    }
    return stats(times);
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
    std::printf("branch: %d products, %d suppliers, %d stock receipts, %d history entries\n",
                productCount,
                supplierCount,
                receiptCount,
                auditCount);

    // The dashboard has been on screen before Inventory is opened: another section (few records)
    // shown and painted first, so that the theme, fonts and icons are loaded as they would be.
    {
        auto *expenses = new ExpensesSection(context);
        context.window.layout()->addWidget(expenses);
        expenses->show();
        context.window.grab();
        delete expenses;
    }

    // --- Inventory ---
    Stopwatch watch;
    watch.start();
    auto *inventory = new InventorySection(context);
    context.window.layout()->addWidget(inventory);
    inventory->show();
    context.window.grab(); // laid out and painted once, as the first frame
    report("Inventory first appearance", Timing{ms(watch.wallNs()), ms(watch.cpuNs())}, "100 ms");
    delete inventory;
    inventory = nullptr;
    report("Inventory opened again (median of 5)",
           medianOf(
               5,
               [&] {
                   delete inventory;
                   inventory = new InventorySection(context);
                   context.window.layout()->addWidget(inventory);
                   inventory->show();
               },
               context.window),
           "100 ms");
    report("Inventory rebuild after a store change",
           medianOf(
               7,
               [&] {
                   context.appStore.notifyListeners();
                   inventory->refresh();
               },
               context.window));

    RecordRowsView *products = inventory->productsView();
    const int rowHeight = products->sizeHintForRow(0);
    const Stats wheel = scroll(products, 3 * rowHeight, 400);
    const Stats page = scroll(products, products->viewport()->height(), 400);
    std::printf("%-40s median %6.2f ms, p99 %6.2f ms, worst %6.2f ms (400 frames)\n",
                "scroll by a wheel step (3 rows)",
                wheel.median,
                wheel.p99,
                wheel.worst);
    std::printf("%-40s median %6.2f ms, p99 %6.2f ms, worst %6.2f ms (400 frames)\n",
                "scroll by a page",
                page.median,
                page.p99,
                page.worst);
    watch.start();
    products->verticalScrollBar()->setValue(products->verticalScrollBar()->maximum());
    products->viewport()->grab();
    report("jump to the last product", Timing{ms(watch.wallNs()), ms(watch.cpuNs())});
    report("history tab shown",
           medianOf(
               7,
               [&] {
                   inventory->showTab(InventorySection::HistoryTab);
                   context.window.grab();
                   inventory->showTab(InventorySection::ProductsTab);
               },
               context.window));

    // --- dialogs ---
    report("product dialog opened (500 suppliers)",
           medianOf(
               15,
               [&] {
                   auto *dialog = new ProductDialog(context,
                                                    context.appStore.catalogue().branchSuppliers(),
                                                    context.appStore.catalogue().products[42],
                                                    &context.window);
                   dialog->show();
                   dialog->grab();
                   dialog->hide();
                   delete dialog;
               },
               context.window),
           "50 ms");
    report("receive dialog opened (20,000 products)",
           medianOf(
               15,
               [&] {
                   auto *dialog = new ReceiveStockDialog(
                       context, context.appStore.catalogue().branchProducts(), &context.window);
                   dialog->show();
                   dialog->grab();
                   dialog->hide();
                   delete dialog;
               },
               context.window));
    delete inventory;

    // --- Suppliers ---
    watch.start();
    auto *suppliers = new SuppliersSection(context);
    context.window.layout()->addWidget(suppliers);
    suppliers->show();
    context.window.grab();
    report("Suppliers first appearance", Timing{ms(watch.wallNs()), ms(watch.cpuNs())});
    report("a supplier opened and closed",
           medianOf(
               7,
               [&] {
                   suppliers->view()->toggleRow(3);
                   context.window.grab();
                   suppliers->view()->toggleRow(3);
               },
               context.window));
    delete suppliers;
    return 0;
}
