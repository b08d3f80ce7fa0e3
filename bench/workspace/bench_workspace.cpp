// The owner's workspace on a large business (Demo Shop seeded with --scale 50), against a running
// local stack:
//
//   load         AppStore::loadWorkspace(), median of the runs
//   raw          the same selects (tables, filters, orders, pages) fetched and parsed from JSON by
//                the client, without building records; median of the runs, interleaved with the
//                loads so that both see the same machine
//   CPU          this process's CPU time (network threads included) per run: what building the
//                records adds to the transfer
//   RSS          VmRSS of this process after its first load (before any raw transfer), and after
//                all runs
//   sign-in      from the sign-in button to the owner's dashboard painted once (offscreen,
//                1280 x 800), with and without the workspace kept on the till, on this business
//                and, with --small-logins, on a business of scale 1 (on the stack --small-env
//                names, or this one)
//   switches     OwnerDashboardScreen offscreen at 1280 x 800 on the loaded store: the time from
//                goToSection() until the section is laid out and painted once, for the overview
//                and every section the owner has: its first appearance (made and filled), a switch
//                back after a store change (rebuilt), and a switch back to it unchanged
//
// Targets: load <= 1.3 x raw; every switch within 100 ms; sign-in with the copy <= 1.0 s at
// scale 50, and <= 1.5 x the same at scale 1.
//
//   LEDGORA_BACKEND_URL=... LEDGORA_BACKEND_PUBLISHABLE_KEY=... \
//       bench_workspace (--logins FILE | EMAIL PASSWORD) [--runs N] [--switches N] [--only load|raw]
//                       [--small-logins FILE [--small-env FILE]]
//
// --logins: the output of `scripts/local-backend seed-demo` ("ROLE EMAIL PASSWORD" lines; "-"
// reads standard input); the owner's line is used. --only: that part alone, N times, nothing else
// (for perf or callgrind).

#include "DatabaseJson.h"
#include "RawTransfer.h"
#include "SignInTimes.h"

#include "core/backend/BackendClient.h"
#include "core/backend/SessionStorage.h"
#include "core/models/LocalZone.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

#include <QCoroTask>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

using namespace ledgora;

namespace {

constexpr double loadTarget = 1.3;

// The heap in use in every arena of the allocator, in KiB. mallinfo2() tells only the main
// arena's; the network threads allocate in arenas of their own. malloc_info() ends with the
// totals over all arenas: what the arenas took from the system, the free chunks in them, and the
// chunks mapped on their own (all in use).
qint64 heapInUseAllArenasKb()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        return 0;
    malloc_info(0, out);
    std::fclose(out);
    const QString xml = QString::fromUtf8(text, qsizetype(size));
    std::free(text);
    const QString totals = xml.mid(xml.lastIndexOf(QLatin1String("</heap>")));
    auto attribute = [&totals](const QString &element, const QString &type, const QString &name) {
        const QRegularExpression pattern(QStringLiteral("<%1 type=\"%2\"[^>]*\\b%3=\"(\\d+)\"")
                                             .arg(element, type, name));
        return totals.contains(pattern) ? pattern.match(totals).captured(1).toLongLong() : 0LL;
    };
    const qint64 system = attribute(QStringLiteral("system"), QStringLiteral("current"), QStringLiteral("size"));
    const qint64 fastFree = attribute(QStringLiteral("total"), QStringLiteral("fast"), QStringLiteral("size"));
    const qint64 restFree = attribute(QStringLiteral("total"), QStringLiteral("rest"), QStringLiteral("size"));
    const qint64 mapped = attribute(QStringLiteral("total"), QStringLiteral("mmap"), QStringLiteral("size"));
    return (system - fastFree - restFree + mapped) / 1024;
}
constexpr double switchTargetMs = 100.0;
constexpr double databaseTarget = 2.0; // the load against the database's own JSON time
constexpr double memoryTarget = 2.0;   // resident memory after the first load against the heap in use

struct Options
{
    QString email;
    QString password;
    int runs = 5;
    int switches = 5;
    QString only; // "load" or "raw": that part alone, for a profiler
    // The owner of a business of scale 1, for the sign-in's comparison, and the environment of
    // the stack it is on (`scripts/local-backend env` output; empty: this stack).
    QString smallEmail;
    QString smallPassword;
    QString smallEnv;
};

[[noreturn]] void usage(const char *problem)
{
    std::fprintf(stderr,
                 "bench_workspace: %s\n"
                 "usage: bench_workspace (--logins FILE | EMAIL PASSWORD) [--runs N] [--switches N]\n"
                 "                       [--only load|raw] [--small-logins FILE [--small-env FILE]]\n"
                 "  needs LEDGORA_BACKEND_URL and LEDGORA_BACKEND_PUBLISHABLE_KEY "
                 "(scripts/local-backend env)\n",
                 problem);
    std::exit(2);
}

// The owner's e-mail and password from seed-demo's "ROLE EMAIL PASSWORD" lines.
bool readOwnerLogin(const QString &path, QString &email, QString &password)
{
    QFile file;
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path),
                                                      file.open(QIODevice::ReadOnly));
    if (!opened)
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 3 && parts[0] == QLatin1String("owner")) {
            email = parts[1];
            password = parts[2];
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
        if (arg == QLatin1String("--logins")) {
            if (!readOwnerLogin(next(), options.email, options.password))
                usage("no \"owner EMAIL PASSWORD\" line in the logins file");
        } else if (arg == QLatin1String("--small-logins")) {
            if (!readOwnerLogin(next(), options.smallEmail, options.smallPassword))
                usage("no \"owner EMAIL PASSWORD\" line in the small logins file");
        } else if (arg == QLatin1String("--small-env")) {
            options.smallEnv = next();
        } else if (arg == QLatin1String("--runs")) {
            options.runs = next().toInt();
        } else if (arg == QLatin1String("--switches")) {
            options.switches = next().toInt();
        } else if (arg == QLatin1String("--only")) {
            options.only = next();
            if (options.only != QLatin1String("load") && options.only != QLatin1String("raw"))
                usage("--only takes load or raw");
        } else if (arg.startsWith(QLatin1String("--"))) {
            usage("unknown option");
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() == 2) {
        options.email = positional[0];
        options.password = positional[1];
    } else if (!positional.isEmpty()) {
        usage("give both EMAIL and PASSWORD");
    }
    if (options.email.isEmpty() || options.password.isEmpty())
        usage("no owner login given");
    if (options.runs < 1 || options.switches < 1)
        usage("--runs and --switches take a positive count");
    return options;
}

// Resident and peak resident memory of this process, in kB.
qint64 procStatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double mib(qint64 kb)
{
    return kb / 1024.0;
}

struct Summary
{
    double median = 0;
    double min = 0;
    double max = 0;
};

Summary summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return Summary{values[values.size() / 2], values.front(), values.back()};
}

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// CPU time of the whole process (the network threads included), in ms.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall time and this process's CPU time of one step.
struct Measured
{
    double wallMs = 0;
    double cpuMs = 0;
};

template<typename Step>
Measured measure(Step step)
{
    QElapsedTimer timer;
    const double cpuStart = processCpuMs();
    timer.start();
    step();
    return Measured{elapsedMs(timer), processCpuMs() - cpuStart};
}

template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Lays the screen out and paints it once: the posted layout requests and the step after the
// switch run, then the whole window is drawn as the next frame draws it.
void settle(QWidget &screen)
{
    QCoreApplication::processEvents();
    (void)screen.grab();
}

struct SwitchTimes
{
    std::vector<double> first;   // the section made and filled
    std::vector<double> rebuilt; // shown again after a store change
    std::vector<double> kept;    // shown again unchanged
};

// Another section than `name`, to leave from.
QString otherThan(const QString &name, const QStringList &sections)
{
    for (const QString &each : sections) {
        if (each != name)
            return each;
    }
    return name;
}

// LEDGORA_BACKEND_URL and LEDGORA_BACKEND_PUBLISHABLE_KEY from an env file of the local stack.
std::pair<QUrl, QString> stackOf(const QString &envFile)
{
    QFile file(envFile);
    if (!file.open(QIODevice::ReadOnly))
        usage("cannot read the --small-env file");
    QUrl url;
    QString key;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("LEDGORA_BACKEND_URL="))
            url = QUrl(QString::fromUtf8(line.mid(20)));
        else if (line.startsWith("LEDGORA_BACKEND_PUBLISHABLE_KEY="))
            key = QString::fromUtf8(line.mid(32));
    }
    return {url, key};
}

void reportSignIn(const Options &options, const QUrl &url, const QString &key, AppNavigator &screens)
{
    constexpr double copyTargetMs = 1000.0;
    constexpr double scaleTarget = 1.5;
    const SignInTimes large = measureSignIn(url, key, options.email, options.password, options.runs, screens);
    std::printf("Sign-in to a usable dashboard (owner, 1280 x 800 offscreen, median of %d)\n", options.runs);
    std::printf("  %-22s %16s %16s\n", "", "without the copy", "with the copy");
    const double largeWith = summarise(large.withCopyMs).median;
    std::printf("  %-22s %13.1f ms %13.1f ms   (target with the copy <= %.0f ms) %s\n", "this business",
                summarise(large.withoutCopyMs).median, largeWith, copyTargetMs,
                largeWith <= copyTargetMs ? "met" : "MISSED");
    if (large.fullLoadsWithCopy > 0)
        std::printf("  (%d of the runs with the copy loaded in full)\n", large.fullLoadsWithCopy);
    if (!options.smallEmail.isEmpty()) {
        const auto [smallUrl, smallKey] = options.smallEnv.isEmpty() ? std::pair{url, key}
                                                                       : stackOf(options.smallEnv);
        const SignInTimes small = measureSignIn(smallUrl, smallKey, options.smallEmail,
                                                options.smallPassword, options.runs, screens);
        const double smallWith = summarise(small.withCopyMs).median;
        std::printf("  %-22s %13.1f ms %13.1f ms\n", "business of scale 1",
                    summarise(small.withoutCopyMs).median, smallWith);
        std::printf("  %-22s %13.2f x    (target <= %.1f x) %s\n", "with the copy, large / small",
                    largeWith / smallWith, scaleTarget, largeWith / smallWith <= scaleTarget ? "met" : "MISSED");
    }
    std::printf("\n");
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

    const qint64 rssStartKb = procStatusKb("VmRSS");
    const AuthSession session = run(client.signInWithPassword(options.email, options.password));
    const QString userId = session.userId();

    // One of each first: connections opened, server caches warm, the allocator grown. The load
    // goes first, so that the memory after it is that of a program that has only loaded.
    const bool both = options.only.isEmpty();
    if (both || options.only == QLatin1String("load"))
        run(store.workspace().loadWorkspace());
    const qint64 rssFirstLoadKb = procStatusKb("VmRSS");
    // What the store holds, without the freed pages the allocator keeps for later.
    malloc_trim(0);
    const qint64 rssTrimmedKb = procStatusKb("VmRSS");
    const qint64 heapInUseKb = heapInUseAllArenasKb();
    RawTransferCount raw;
    if (both || options.only == QLatin1String("raw"))
        raw = run(rawWorkspaceTransfer(client, userId));

    if (!options.only.isEmpty()) {
        // One part alone, for a profiler: no dashboard, no second kind of run in between.
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int i = 0; i < options.runs; ++i) {
            const Measured m = measure([&] {
                if (options.only == QLatin1String("raw"))
                    run(rawWorkspaceTransfer(client, userId));
                else
                    run(store.workspace().loadWorkspace());
            });
            wall.push_back(m.wallMs);
            cpu.push_back(m.cpuMs);
        }
        std::printf("%s alone: median %.1f ms, process CPU median %.1f ms (%d runs), "
                    "VmRSS %.1f MiB\n",
                    qPrintable(options.only), summarise(wall).median, summarise(cpu).median,
                    options.runs, mib(procStatusKb("VmRSS")));
        return 0;
    }

    // The database's own time for the same rows as JSON, when its URL is given.
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    std::vector<double> databaseMs;
    DatabaseJsonTime database;
    std::vector<double> rawMs;
    std::vector<double> loadMs;
    std::vector<double> rawCpuMs;
    std::vector<double> loadCpuMs;
    for (int i = 0; i < options.runs; ++i) {
        const Measured r = measure([&] { run(rawWorkspaceTransfer(client, userId)); });
        rawMs.push_back(r.wallMs);
        rawCpuMs.push_back(r.cpuMs);
        const Measured l = measure([&] { run(store.workspace().loadWorkspace()); });
        loadMs.push_back(l.wallMs);
        loadCpuMs.push_back(l.cpuMs);
        if (!databaseUrl.isEmpty()) {
            database = databaseWorkspaceJson(databaseUrl, options.email);
            databaseMs.push_back(database.ms);
        }
    }
    const qint64 rssAfterKb = procStatusKb("VmRSS");
    const qint64 hwmKb = procStatusKb("VmHWM");

    qsizetype lines = 0;
    for (const SaleTransaction &sale : std::as_const(store.till().sales))
        lines += sale.lines.size();

    std::printf("Workspace of %s: \"%s\", %lld branches\n", qPrintable(options.email),
                qPrintable(store.business().business_name), qlonglong(store.business().branches.size()));
    std::printf("  products %lld, sales %lld (lines %lld), purchases %lld, expenses %lld,\n"
                "  customers %lld, suppliers %lld, credit payments %lld, employees %lld, "
                "audit entries %lld\n",
                qlonglong(store.catalogue().products.size()), qlonglong(store.till().sales.size()), qlonglong(lines),
                qlonglong(store.catalogue().purchases.size()), qlonglong(store.catalogue().expenses.size()),
                qlonglong(store.customers().customers.size()), qlonglong(store.catalogue().suppliers.size()),
                qlonglong(store.customers().credit_payments.size()), qlonglong(store.staff().employees.size()),
                qlonglong(store.auditTrail().audit_logs.size()));
    std::printf("  raw transfer: %lld selects, %lld rows\n\n", qlonglong(raw.requests),
                qlonglong(raw.rows));

    const Summary rawSummary = summarise(rawMs);
    const Summary loadSummary = summarise(loadMs);
    const double ratio = loadSummary.median / rawSummary.median;
    std::printf("%-28s %10s %10s %10s   (%d runs, interleaved)\n", "", "median", "min", "max",
                options.runs);
    std::printf("%-28s %8.1f ms %7.1f ms %7.1f ms\n", "raw transfer", rawSummary.median,
                rawSummary.min, rawSummary.max);
    std::printf("%-28s %8.1f ms %7.1f ms %7.1f ms\n", "loadWorkspace", loadSummary.median,
                loadSummary.min, loadSummary.max);
    std::printf("%-28s %8.2f x    (target <= %.1f x)  %s\n", "load / raw", ratio, loadTarget,
                ratio <= loadTarget ? "met" : "MISSED");
    std::vector<double> pairRatios;
    for (size_t i = 0; i < loadMs.size(); ++i)
        pairRatios.push_back(loadMs[i] / rawMs[i]);
    const Summary pairs = summarise(pairRatios);
    std::printf("%-28s %8.2f x    (each load against the raw run just before it; min %.2f, "
                "max %.2f)\n",
                "load / raw, run by run", pairs.median, pairs.min, pairs.max);
    if (!databaseMs.empty()) {
        const Summary db = summarise(databaseMs);
        const double dbRatio = loadSummary.median / db.median;
        std::printf("%-28s %8.1f ms %7.1f ms %7.1f ms   (%d statements, one per table, %.1f MiB of JSON)\n",
                    "database JSON", db.median, db.min, db.max, database.statements,
                    database.bytes / 1048576.0);
        std::printf("%-28s %8.2f x    (target <= %.1f x)  %s\n", "load / database JSON", dbRatio,
                    databaseTarget, dbRatio <= databaseTarget ? "met" : "MISSED");
    } else {
        std::printf("%-28s (LEDGORA_DATABASE_URL not set: skipped)\n", "database JSON");
    }
    std::printf("%-28s %8.1f ms (raw) %7.1f ms (load): building the records costs %.1f ms\n",
                "process CPU, median", summarise(rawCpuMs).median, summarise(loadCpuMs).median,
                summarise(loadCpuMs).median - summarise(rawCpuMs).median);
    std::printf("%-28s %8.1f MiB   (%.1f once freed pages are handed back, of which %.1f in "
                "use on the heap;\n%-28s                  at start %.1f; after all runs %.1f, "
                "peak %.1f)\n\n",
                "VmRSS after the first load", mib(rssFirstLoadKb), mib(rssTrimmedKb),
                mib(heapInUseKb), "", mib(rssStartKb), mib(rssAfterKb), mib(hwmKb));
    const double memoryRatio = double(rssFirstLoadKb) / double(std::max<qint64>(heapInUseKb, 1));
    std::printf("%-28s %8.2f x    (target <= %.1f x)  %s\n", "VmRSS / heap in use", memoryRatio,
                memoryTarget, memoryRatio <= memoryTarget ? "met" : "MISSED");
    // What the load added to the process, against what the store holds: the libraries' own pages
    // (the VmRSS at start) set a floor that a small business never gets near twice its heap.
    std::printf("%-28s %8.2f x    (VmRSS growth over the start, %.1f MiB, against the heap in use)\n\n",
                "VmRSS growth / heap in use",
                double(rssFirstLoadKb - rssStartKb) / double(std::max<qint64>(heapInUseKb, 1)),
                mib(rssFirstLoadKb - rssStartKb));

    reportSignIn(options, QUrl(url), key, screens);

    // --- the dashboard on that data ---
    const QStringList sections = DashboardSections::forRole(UserRole::owner);
    QHash<QString, SwitchTimes> times;
    QHash<QString, QString> kinds;
    std::vector<double> openMs;
    QElapsedTimer timer;

    // First appearances: a new screen per round, every section opened once in sidebar order.
    for (int round = 0; round < options.switches; ++round) {
        timer.start();
        auto screen = std::make_unique<OwnerDashboardScreen>(ScreenContext{store, screens});
        screen->resize(1280, 800);
        screen->show();
        settle(*screen);
        openMs.push_back(elapsedMs(timer));
        const QString home = screen->currentSection();
        for (const QString &name : sections) {
            if (name == home) {
                // Made with the screen: its first appearance is the opening above.
                times[name].first.push_back(openMs.back());
                continue;
            }
            timer.start();
            screen->goToSection(name);
            settle(*screen);
            times[name].first.push_back(elapsedMs(timer));
            if (DashboardSection *made = screen->section(name))
                kinds.insert(name, QString::fromLatin1(made->metaObject()->className())
                                       .section(QLatin1String("::"), -1));
        }
        if (DashboardSection *made = screen->section(home))
            kinds.insert(home, QString::fromLatin1(made->metaObject()->className())
                                   .section(QLatin1String("::"), -1));
    }

    // Switches back, on one screen where every section already exists.
    {
        auto screen = std::make_unique<OwnerDashboardScreen>(ScreenContext{store, screens});
        screen->resize(1280, 800);
        screen->show();
        settle(*screen);
        for (const QString &name : sections) {
            screen->goToSection(name);
            settle(*screen);
        }
        for (const QString &name : sections) {
            const QString from = otherThan(name, sections);
            for (int i = 0; i < options.switches; ++i) {
                // After a store change every hidden section is rebuilt when shown again.
                screen->goToSection(from);
                settle(*screen);
                store.notifyListeners();
                settle(*screen);
                timer.start();
                screen->goToSection(name);
                settle(*screen);
                times[name].rebuilt.push_back(elapsedMs(timer));

                screen->goToSection(from);
                settle(*screen);
                timer.start();
                screen->goToSection(name);
                settle(*screen);
                times[name].kept.push_back(elapsedMs(timer));
            }
        }
    }

    std::printf("Dashboard switches, 1280 x 800 offscreen, median of %d (target <= %.0f ms)\n",
                options.switches, switchTargetMs);
    std::printf("  screen opened on the overview: %.1f ms\n", summarise(openMs).median);
    std::printf("  %-14s %-22s %12s %14s %12s\n", "section", "built as", "first", "after change",
                "unchanged");
    bool allMet = true;
    for (const QString &name : sections) {
        const SwitchTimes &t = times[name];
        const double first = summarise(t.first).median;
        const double rebuilt = summarise(t.rebuilt).median;
        const double kept = summarise(t.kept).median;
        const bool met = std::max({first, rebuilt, kept}) <= switchTargetMs;
        allMet = allMet && met;
        std::printf("  %-14s %-22s %9.1f ms %11.1f ms %9.1f ms  %s\n", qPrintable(name),
                    qPrintable(kinds.value(name)), first, rebuilt, kept, met ? "" : "MISSED");
    }
    std::printf("  every switch within %.0f ms: %s\n", switchTargetMs, allMet ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the application does at start.
    settleLocalTimeZone();
    AppTheme::applyDark(&app);
    const Options options = parseOptions(QCoreApplication::arguments());
    try {
        return runBenchmark(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_workspace: %s\n", error.what());
        return 1;
    }
}
