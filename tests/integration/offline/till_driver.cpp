// A till as its own process, for the tests that kill it: signs in, sells one unit of a product
// `sales` times (printing "SOLD <id>" as soon as each sale is committed on the till), then waits
// until the outbox is empty (every sale sent and refreshed back) and prints "DRAINED". The till's
// database lives in LEDGORA_DATA_DIR.
//   till_driver <backend url> <publishable key> <email> <password> <product id> <sales>
#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>

using namespace ledgora;

namespace {

void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fputs("usage: till_driver URL KEY EMAIL PASSWORD PRODUCT SALES\n", stderr);
        return 2;
    }
    BackendClient client(QUrl(args[1]), args[2], std::make_unique<MemorySessionStorage>());
    AppStore store(client);
    store.local().setRetryDelays(20, 200);
    if (!QCoro::waitFor(store.session().signIn(args[3], args[4]))) {
        std::fprintf(stderr, "sign-in failed: %s\n",
                     qPrintable(store.session().last_auth_error.value_or(QString())));
        return 1;
    }
    say("READY");
    const int sales = args[6].toInt();
    for (int i = 0; i < sales; ++i) {
        const std::optional<SaleTransaction> sale =
            store.till().recordCart({SalesCart::Entry{args[5], 1}}, QStringLiteral("Cash"), {}, {});
        if (!sale) {
            std::fputs("a sale was not recorded\n", stderr);
            return 1;
        }
        say("SOLD " + sale->id.toUtf8());
        pump(int(QRandomGenerator::global()->bounded(40)));
    }
    // Sent, and brought back by the refresh after it: the outbox lets a sale go only then.
    while (!store.local().outbox().isEmpty() || store.local().uploading())
        pump(50);
    say("DRAINED");
    return 0;
}
