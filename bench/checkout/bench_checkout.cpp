// A cashier's sale on a business of any size: from "Complete sale" (the store's checkoutCart)
// until the backend has the sale, the store is refreshed and the till on show has taken the change
// in and painted once. (The cashier sees "Sale completed" as soon as the till has committed the
// sale locally; bench/offline measures that. This is the round trip behind it.)
//
//   bench_checkout (--logins FILE | EMAIL PASSWORD) [--role ROLE] [--sales N]
//
// --logins: seed-demo's "ROLE EMAIL PASSWORD" lines; the line of --role (default cashier) is used.
// Each sale is one unit of a product of the user's branch that has stock, cash. Prints the median,
// min and max of N sales (default 15) after one warm-up sale, and the size of what was loaded.
// Needs LEDGORA_BACKEND_URL and LEDGORA_BACKEND_PUBLISHABLE_KEY (scripts/local-backend env).

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/navigation/ScreenContext.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace ledgora;

namespace {

struct Options
{
    QString role = QStringLiteral("cashier");
    QString loginsPath;
    QString email;
    QString password;
    int sales = 15;
};

[[noreturn]] void usage(const char *problem)
{
    std::fprintf(stderr,
                 "bench_checkout: %s\n"
                 "usage: bench_checkout (--logins FILE | EMAIL PASSWORD) [--role ROLE] [--sales N]\n"
                 "  needs LEDGORA_BACKEND_URL and LEDGORA_BACKEND_PUBLISHABLE_KEY "
                 "(scripts/local-backend env)\n",
                 problem);
    std::exit(2);
}

bool readLogin(Options &options)
{
    QFile file(options.loginsPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 3 && parts[0] == options.role) {
            options.email = parts[1];
            options.password = parts[2];
            return true;
        }
    }
    return false;
}

Options parseOptions(const QStringList &args)
{
    Options options;
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        auto next = [&]() -> QString {
            if (i + 1 >= args.size())
                usage("an option needs a value");
            return args[++i];
        };
        if (arg == QLatin1String("--logins"))
            options.loginsPath = next();
        else if (arg == QLatin1String("--role"))
            options.role = next();
        else if (arg == QLatin1String("--sales"))
            options.sales = next().toInt();
        else if (arg.startsWith(QLatin1String("--")))
            usage("unknown option");
        else
            positional.append(arg);
    }
    if (!options.loginsPath.isEmpty() && !readLogin(options))
        usage("no line for the role in the logins file");
    if (positional.size() == 2) {
        options.email = positional[0];
        options.password = positional[1];
    }
    if (options.email.isEmpty() || options.password.isEmpty())
        usage("no login given");
    if (options.sales < 1)
        usage("--sales takes a positive count");
    return options;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The branch's first product with stock left.
QString productToSell(const AppStore &store)
{
    for (const Product &product : store.catalogue().branchProducts()) {
        if (product.quantity > 0)
            return product.id;
    }
    return {};
}

int runBenchmark(const Options &options)
{
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    const QString key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    if (url.isEmpty() || key.isEmpty())
        usage("LEDGORA_BACKEND_URL and LEDGORA_BACKEND_PUBLISHABLE_KEY are not set");

    BackendClient client(QUrl(url), key, std::make_unique<MemorySessionStorage>());
    AppStore store(client);
    AppNavigator screens; // the screen history the dashboard is given; never shown
    QElapsedTimer timer;
    timer.start();
    // Signs in and loads the workspace, as the sign-in screen does.
    if (!run(store.session().signIn(options.email, options.password))) {
        std::fprintf(stderr, "bench_checkout: sign-in failed: %s\n", qPrintable(store.session().last_auth_error.value_or(QString())));
        return 1;
    }
    const double loadMs = elapsedMs(timer);

    OwnerDashboardScreen screen(ScreenContext{store, screens});
    screen.resize(1280, 800);
    screen.show();
    screen.goToSection(DashboardSections::sales);
    QCoreApplication::processEvents();
    (void)screen.grab();

    qsizetype lines = 0;
    for (const SaleTransaction &sale : std::as_const(store.till().sales))
        lines += sale.lines.size();
    std::printf("%s (%s) at \"%s\": %lld sales (%lld lines), %lld products; sign-in with full load %.0f ms, "
                "sync by changes %s\n",
                qPrintable(options.email), qPrintable(options.role), qPrintable(store.business().business_name),
                qlonglong(store.till().sales.size()), qlonglong(lines),
                qlonglong(store.catalogue().products.size()), loadMs,
                store.workspace().watermark() >= 0 ? "on" : "OFF (every refresh is a full load)");

    std::vector<double> times;
    int unrefreshed = 0;
    for (int i = 0; i <= options.sales; ++i) { // the first one warms up
        const QString productId = productToSell(store);
        if (productId.isEmpty()) {
            std::fprintf(stderr, "bench_checkout: nothing left in stock to sell\n");
            return 1;
        }
        timer.start();
        const std::optional<SaleTransaction> sale
            = run(store.till().checkoutCart({SalesCart::Entry{productId, 1}}, QStringLiteral("cash"), {}, {}));
        // Sent by the uploader, brought back by the refresh after it: the outbox lets it go then.
        while (sale && !store.local().outbox().isEmpty()) {
            if (store.local().attentionCount() > 0) {
                std::fprintf(stderr, "bench_checkout: the backend refused the sale\n");
                return 1;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
        (void)screen.grab();
        const double ms = elapsedMs(timer);
        if (!sale) {
            std::fprintf(stderr, "bench_checkout: the sale was not stored\n");
            return 1;
        }
        // A sale whose refresh failed is stored but not yet in the store: its time measured less
        // work than a sale shown, so it is counted apart, not timed.
        const auto &sales = store.till().sales;
        const bool shown = std::any_of(sales.cbegin(), sales.cend(),
                                       [&sale](const SaleTransaction &each) { return each.id == sale->id; });
        if (!shown) {
            ++unrefreshed;
            continue;
        }
        if (i > 0)
            times.push_back(ms);
    }
    if (unrefreshed > 0)
        std::fprintf(stderr, "bench_checkout: %d sales were stored but their refresh failed; they are not timed\n",
                     unrefreshed);
    if (times.empty()) {
        std::fprintf(stderr, "bench_checkout: no sale was refreshed and shown\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("complete sale until refreshed and shown: median %.1f ms, min %.1f ms, max %.1f ms "
                "(%d sales timed, %d not refreshed)\n",
                times[times.size() / 2], times.front(), times.back(), int(times.size()), unrefreshed);
    std::printf("MEDIAN_MS %.3f\n", times[times.size() / 2]);
    run(store.session().signOut());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyDark(&app);
    const Options options = parseOptions(QCoreApplication::arguments());
    try {
        return runBenchmark(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_checkout: %s\n", error.what());
        return 1;
    }
}
