// The till's scanner path on a branch of 20,000 products, as a USB scanner drives it: the twelve
// key events of a 12-digit code and Enter, queued at the window, until the line is in the cart.
//
//   till       the Sales section (its scan field with the till's keys, the live filter, the code
//              table, the cart, the card grid) in a 1280 x 720 window
//   baseline   the same key events queued at a window of the same size holding a bare field whose
//              Enter looks the trimmed, lower-cased code up in a hash of the same 20,000 codes
//              (what the till reads, read the same way) and clears the field
//
// Both are timed from the first key posted until the code is handled: the till's cart has taken the
// line (its cards are told of it), or the baseline's lookup ran. What the scan leaves behind (the
// deferred filter, the layout, the repaint) is processed before the next scan and timed apart, up
// to a grab of the window.
//
// Run: build-dir/bench/scanner/bench_scanner [--scans N]   (QT_QPA_PLATFORM=offscreen when unset)

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/till/SalesProductModel.h"
#include "features/till/SalesSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace ledgora;

namespace {

constexpr int productCount = 20000;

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
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::cashier); }
    QString homeSection() const override { return DashboardSections::sales; }
    QString currentSection() const override { return DashboardSections::sales; }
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

// UPC-A sized codes: twelve digits.
QString codeOf(int i)
{
    return QStringLiteral("6%1").arg(i, 11, 10, QLatin1Char('0'));
}

void fill(AppStore &store)
{
    store.business().business_id = QStringLiteral("biz");
    store.business().currency = CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")};
    store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}};
    store.business().active_branch_id = QStringLiteral("b1");
    store.session().current_user = SessionUser{QStringLiteral("u1"), QStringLiteral("Cashier"), UserRole::cashier,
                                               QStringLiteral("b1")};
    store.catalogue().products.reserve(productCount);
    for (int i = 0; i < productCount; ++i) {
        Product p;
        p.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        p.branch_id = QStringLiteral("b1");
        p.name = QStringLiteral("Product %1").arg(i);
        p.sku = QStringLiteral("SKU-%1").arg(i);
        p.barcode = codeOf(i);
        p.cost_price = 100 + i % 50;
        p.selling_price = 150 + i % 70;
        p.quantity = 100000;
        store.catalogue().products.append(p);
    }
}

// The scanner: the code's characters and Enter, queued at the window as the platform queues them.
void queueScan(QWidget *window, const QString &code)
{
    QWindow *target = window->windowHandle();
    for (const QChar c : code) {
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
    }
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
}

// CPU time of this thread, in nanoseconds: the work done, without the time other processes of a
// shared machine took the core away.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Stats
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Stats stats(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return Stats{ns[ns.size() / 2] / 1e6, ns[ns.size() * 99 / 100] / 1e6, ns.back() / 1e6};
}

void print(const char *label, const Stats &s)
{
    std::printf("%-40s median %6.3f ms, p99 %6.3f ms, max %6.3f ms\n", label, s.median, s.p99, s.max);
}

// Processes events until `done` holds; false when it did not within ten seconds.
template<typename Done>
bool runUntil(Done done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (guard.elapsed() > 10000)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyDark(&app);
    int scans = 2000;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--scans")); at >= 0 && at + 1 < args.size())
        scans = std::max(100, args[at + 1].toInt());

    BenchContext context;
    fill(context.appStore);
    auto *sales = new SalesSection(context);
    context.window.layout()->addWidget(sales);
    context.window.show();
    context.window.activateWindow();
    QCoreApplication::processEvents();
    sales->scanner()->setFocus();
    context.window.grab();
    QCoreApplication::processEvents();

    // The baseline: a bare field in a window of the same size and a hash of the same codes.
    QWidget plainWindow;
    plainWindow.resize(1280, 720);
    auto *plainLayout = new QVBoxLayout(&plainWindow);
    auto *plainField = new QLineEdit(&plainWindow);
    plainLayout->addWidget(plainField);
    plainLayout->addStretch(1);
    QHash<QString, qsizetype> codes;
    codes.reserve(productCount);
    for (qsizetype i = 0; i < context.appStore.catalogue().products.size(); ++i)
        codes.insert(context.appStore.catalogue().products[i].barcode.trimmed().toLower(), i);
    int plainHandled = 0;
    qsizetype plainFound = 0;
    QElapsedTimer timer;
    qint64 handledAt = 0; // when the code was handled, on the timer of the scan
    qint64 cpuAtStart = 0;
    qint64 cpuHandled = 0; // this thread's CPU time from the first key until then
    QObject::connect(plainField, &QLineEdit::returnPressed, plainField, [&] {
        plainFound += codes.value(plainField->text().trimmed().toLower(), -1);
        plainField->clear();
        ++plainHandled;
        handledAt = timer.nsecsElapsed();
        cpuHandled = threadCpuNs() - cpuAtStart;
    });
    // The till's line is in the cart when the cards are told of it (right after the cart took it).
    QObject::connect(sales->productModel(), &QAbstractItemModel::dataChanged, sales, [&] {
        if (handledAt == 0) {
            handledAt = timer.nsecsElapsed();
            cpuHandled = threadCpuNs() - cpuAtStart;
        }
    });
    plainWindow.show();
    QCoreApplication::processEvents();

    std::printf("branch: %d products, %d scans of 12-digit codes each way, 1280 x 720 windows\n", productCount, scans);

    QRandomGenerator random(23);
    std::vector<qint64> till, tillSettle, plain, plainSettle, tillCpu, plainCpu;
    till.reserve(scans);
    plain.reserve(scans);
    // Interleaved, a till scan then a baseline scan, so both see the same machine.
    for (int i = 0; i < scans; ++i) {
        if (i % 40 == 0) {
            sales->leave(); // a new customer: an empty cart
            QCoreApplication::processEvents();
        }
        const QString code = codeOf(int(random.bounded(productCount)));

        context.window.activateWindow();
        sales->scanner()->setFocus();
        QCoreApplication::processEvents();
        const int before = sales->cart().itemCount();
        handledAt = 0;
        cpuAtStart = threadCpuNs();
        timer.start();
        queueScan(&context.window, code);
        if (!runUntil([&] { return sales->cart().itemCount() > before; })) {
            std::fprintf(stderr, "the till never took %s\n", qPrintable(code));
            return 1;
        }
        till.push_back(handledAt);
        tillCpu.push_back(cpuHandled);
        // What the scan leaves to do: the deferred filter, the layout and the repaint.
        QCoreApplication::processEvents();
        context.window.grab();
        tillSettle.push_back(timer.nsecsElapsed() - handledAt);

        plainWindow.activateWindow();
        plainField->setFocus();
        QCoreApplication::processEvents();
        const int handled = plainHandled;
        handledAt = 0;
        cpuAtStart = threadCpuNs();
        timer.start();
        queueScan(&plainWindow, code);
        if (!runUntil([&] { return plainHandled > handled; }))
            return 1;
        plain.push_back(handledAt);
        plainCpu.push_back(cpuHandled);
        QCoreApplication::processEvents();
        plainWindow.grab();
        plainSettle.push_back(timer.nsecsElapsed() - handledAt);
    }
    // The handling of Enter alone: the till's submit called with the code (lookup, cart, cart bar).
    std::vector<qint64> submit;
    for (int i = 0; i < scans; ++i) {
        if (i % 40 == 0)
            sales->leave();
        const QString code = codeOf(int(random.bounded(productCount)));
        timer.start();
        sales->handleSalesBarcodeSubmit(code);
        submit.push_back(timer.nsecsElapsed());
        QCoreApplication::processEvents();
    }
    const Stats t = stats(till);
    const Stats p = stats(plain);
    print("till: keys to the line in the cart", t);
    print("baseline: keys to the code looked up", p);
    std::printf("till / baseline (medians)                %6.2f x\n", t.median / p.median);
    const Stats tc = stats(tillCpu);
    const Stats pc = stats(plainCpu);
    print("till: the same, CPU time of the thread", tc);
    print("baseline: the same, CPU time", pc);
    print("till: then filter, layout and paint", stats(tillSettle));
    print("baseline: then paint", stats(plainSettle));
    print("of the till's: Enter's handling alone", stats(submit));
    std::printf("target: till under 5 ms: p99 %s, p99 of CPU time %s\n", t.p99 < 5.0 ? "met" : "missed",
                tc.p99 < 5.0 ? "met" : "missed");
    Q_UNUSED(plainFound);
    return 0;
}
