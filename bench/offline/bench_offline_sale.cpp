// The till's side of a sale, with no stack: what the cashier waits for now that every sale is
// committed on the till first.
//
//   bench_offline_sale [--commits N] [--sales N] [--history N]
//
// 1. The local commit: SaleOutbox::add of a three-line sale into the till's database (SQLite, WAL,
//    synchronous=FULL, in a fresh folder on the disk LEDGORA_DATA_DIR names, else /tmp), N times
//    (default 500); p50, p99 and max.
// 2. "Complete sale" until "Sale completed: ..." is in the message bar, on an offscreen dashboard at
//    1280 x 720 (a cashier on the till; 3,000 products and --history sales held, default 50,000),
//    N sales each (default 30) with the backend (a) answering at once, (b) unreachable (a closed
//    port), (c) answering every request after 2 s. The cart is one scanned product; the click on
//    "Complete sale" starts the clock.

#include "FakeBackend.h"

#include "core/backend/BackendClient.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "core/store/local/LocalDatabase.h"
#include "core/store/local/SaleOutbox.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/SalesSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/navigation/ScreenContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MessageBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ledgora;

namespace {

struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99), ms.back()};
}

// A backend that answers every request after `delayMs` (on its own thread, as a slow server
// would): checkout_sale with the sale id it was given, anything else (the refresh after it) with
// a 500.
std::unique_ptr<FakeBackend> slowBackend(int delayMs)
{
    auto server = std::make_unique<FakeBackend>();
    server->setHandler([delayMs](const RecordedRequest &request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (request.path == QLatin1String("/rest/v1/rpc/checkout_sale")) {
            const QString id = request.json().toObject().value(QStringLiteral("p_sale_id")).toString();
            return ScriptedResponse::json(200, "\"" + id.toUtf8() + "\"");
        }
        return ScriptedResponse::json(500, R"({"message":"busy"})");
    });
    return server;
}

const QString userId = QStringLiteral("0b5e0c1a-1111-4a00-8000-000000000001");
const QString businessId = QStringLiteral("0b5e0c1a-2222-4a00-8000-000000000002");
const QString branchId = QStringLiteral("0b5e0c1a-3333-4a00-8000-000000000003");

QByteArray storedSessionJson()
{
    AuthSession session;
    session.accessToken = QStringLiteral("bench");
    session.refreshToken = QStringLiteral("bench");
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    session.user = QJsonObject{{QStringLiteral("id"), userId}, {QStringLiteral("email"), QStringLiteral("cashier@example.test")}};
    return session.toJson();
}

void fill(AppStore &store, int history)
{
    store.business().business_id = businessId;
    store.business().business_name = QStringLiteral("Bench Stores");
    store.business().branches = {BranchRecord{branchId, QStringLiteral("Main"), {}}};
    store.business().active_branch_id = branchId;
    store.session().current_user = SessionUser{userId, QStringLiteral("Bench Cashier"), UserRole::cashier, branchId};
    QList<Product> products;
    for (int i = 0; i < 3000; ++i) {
        Product product;
        product.id = newUuid();
        product.branch_id = branchId;
        product.name = QStringLiteral("Product %1").arg(i);
        product.barcode = QStringLiteral("600%1").arg(i, 9, 10, QLatin1Char('0'));
        product.selling_price = 100 + i % 50;
        product.cost_price = 60;
        product.quantity = 1000000;
        products.append(product);
    }
    store.catalogue().products = products;
    QList<SaleTransaction> sales;
    sales.reserve(history);
    const QDateTime start = QDateTime::currentDateTime().addDays(-90);
    for (int i = 0; i < history; ++i) {
        SaleTransaction sale;
        sale.id = newUuid();
        sale.branch_id = branchId;
        sale.cashier_id = userId;
        sale.cashier_name = QStringLiteral("Bench Cashier");
        sale.payment_method = QStringLiteral("Cash");
        sale.created_at = start.addSecs(qint64(i) * 150);
        sale.receipt_no = i + 1;
        sale.lines = {SaleLine{products[i % 3000].name, 1 + i % 3, 100, 60, newUuid()}};
        sales.append(sale);
    }
    store.till().sales = sales;
    store.local().attach(userId, businessId);
}

int saleMessages(QWidget *page)
{
    MessageBar *bar = MessageBar::of(page);
    int count = bar->currentText().startsWith(QStringLiteral("Sale completed")) ? 1 : 0;
    for (const QString &text : bar->waiting())
        count += text.startsWith(QStringLiteral("Sale completed")) ? 1 : 0;
    return count + bar->property("benchShown").toInt();
}

Figures completeSales(const QUrl &backend, int sales, int history, const char *what)
{
    QTemporaryDir data;
    qputenv("LEDGORA_DATA_DIR", data.path().toUtf8());
    auto storage = std::make_unique<MemorySessionStorage>();
    storage->save(storedSessionJson());
    BackendClient client(backend, QStringLiteral("bench-key"), std::move(storage));
    client.setRequestTimeout(std::chrono::milliseconds(30000));
    // The stored session, as the program takes it up at start.
    QCoro::waitFor(client.initialize());
    AppStore store(client);
    fill(store, history);
    AppNavigator screens;
    auto *screen = new OwnerDashboardScreen(ScreenContext{store, screens});
    screens.push(screen);
    screens.resize(1280, 720);
    screens.show();
    QCoreApplication::processEvents();
    auto *till = screen->findChild<SalesSection *>();
    if (!till) {
        std::fprintf(stderr, "bench_offline_sale: the till is not on show\n");
        std::exit(1);
    }
    std::vector<double> times;
    int seen = 0;
    for (int i = 0; i <= sales; ++i) {
        till->scanner()->setText(store.catalogue().products[i % 3000].barcode);
        QTest::keyClick(till->scanner(), Qt::Key_Return);
        QTest::mouseClick(till->findChild<QPushButton *>(QStringLiteral("sellButton")), Qt::LeftButton);
        auto *page = qobject_cast<CheckoutScreen *>(screens.top());
        if (!page) {
            std::fprintf(stderr, "bench_offline_sale: checkout did not open\n");
            std::exit(1);
        }
        QWidget *complete = page->findChild<QWidget *>(QStringLiteral("completeSaleButton"));
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(complete, Qt::LeftButton);
        while (saleMessages(screen) <= seen)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        seen = saleMessages(screen);
        if (i > 0)
            times.push_back(ms);
    }
    const Figures result = figures(times);
    std::printf("\"Complete sale\" until its message, backend %s: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(%d sales)\n",
                what, result.p50, result.p99, result.max, sales);
    delete screen;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyDark(&app);
    int commits = 500;
    int sales = 30;
    int history = 50000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--commits"))
            commits = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--sales"))
            sales = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--history"))
            history = args[i + 1].toInt();
    }

    // 1. The commit alone.
    {
        const QString base = qEnvironmentVariable("LEDGORA_DATA_DIR", QStringLiteral("/tmp"));
        QTemporaryDir dir(base + QStringLiteral("/bench-outbox-XXXXXX"));
        LocalDatabase database;
        if (!database.open(dir.path() + QStringLiteral("/till.sqlite"))) {
            std::fprintf(stderr, "bench_offline_sale: %s\n", qPrintable(database.error()));
            return 1;
        }
        SaleOutbox outbox(database);
        std::vector<double> times;
        for (int i = 0; i < commits; ++i) {
            OutboxSale sale;
            sale.id = newUuid();
            sale.user_id = userId;
            sale.business_id = businessId;
            sale.branch_id = branchId;
            sale.payment_method = QStringLiteral("Cash");
            sale.sold_at = QDateTime::currentDateTimeUtc();
            for (int line = 0; line < 3; ++line)
                sale.lines.append(OutboxLine{newUuid(), QStringLiteral("Product %1").arg(line), 1 + line, 100, 60});
            QElapsedTimer timer;
            timer.start();
            if (!outbox.add(sale)) {
                std::fprintf(stderr, "bench_offline_sale: %s\n", qPrintable(outbox.error()));
                return 1;
            }
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const Figures commit = figures(times);
        std::printf("local commit of a three-line sale (WAL, synchronous=FULL) in %s: p50 %.2f ms, p99 %.2f ms, "
                    "max %.2f ms (%d sales)\n",
                    qPrintable(base), commit.p50, commit.p99, commit.max, commits);
    }

    // 2. "Complete sale" until the message.
    {
        const auto fast = slowBackend(0);
        completeSales(fast->url(), sales, history, "answering at once");
    }
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 closed = probe.serverPort();
        probe.close();
        completeSales(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed)), sales, history, "unreachable");
    }
    {
        const auto slow = slowBackend(2000);
        completeSales(slow->url(), sales, history, "answering after 2 s");
    }
    return 0;
}
