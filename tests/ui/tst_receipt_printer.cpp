// The thermal receipt printer: the ESC/POS bytes of a receipt (read back by a decoding fake
// printer), the link that sends them off the UI thread and its failures, and the till that prints
// and kicks the drawer after a sale without ever waiting for the printer.

#include "AccessibleNames.h"
#include "CatalogueTestContext.h"
#include "FakeEscPosPrinter.h"
#include "SalesTestContext.h"

#include "features/history/ReturnDialog.h"
#include "features/receipts/ReceiptContent.h"
#include "features/receipts/ReceiptPrinterDialog.h"
#include "features/receipts/ReceiptPrinting.h"
#include "features/receipts/escpos/CodePages.h"
#include "features/receipts/escpos/EscPosWriter.h"
#include "features/receipts/escpos/PrinterLink.h"
#include "features/receipts/escpos/ReceiptEscPos.h"
#include "features/receipts/escpos/ReceiptPrinterSettings.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/SalesSection.h"
#include "ui/widgets/MessageBar.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ledgora;
using namespace ledgora::testing;

Q_DECLARE_METATYPE(ledgora::SaleTransaction)

namespace {

const QString userId = QStringLiteral("7a1c2a10-0000-4000-8000-000000000001");
const QString businessId = QStringLiteral("7a1c2a7e-2222-4aaa-8bbb-000000000002");

QString decodeWith(const QByteArray &bytes, int number)
{
    escpos::CodePage page = escpos::codePages().first();
    for (const escpos::CodePage &candidate : escpos::codePages()) {
        if (candidate.number == number)
            page = candidate;
    }
    QString text;
    for (const char c : bytes) {
        const QChar decoded = escpos::decodeByte(page, uchar(c));
        text.append(decoded.isNull() ? QChar(u'\uFFFD') : decoded);
    }
    return text;
}

// A label and a value on one line of `columns`.
QString row(const QString &left, const QString &right, int columns)
{
    return left + QString(columns - left.size() - right.size(), QLatin1Char(' ')) + right;
}

EscPosPrintout decode(const QByteArray &bytes)
{
    return decodeEscPos(bytes, decodeWith);
}

SaleTransaction sale(const QString &method, QList<SaleLine> lines, qint64 receiptNo = 7)
{
    SaleTransaction s;
    s.id = QStringLiteral("s-") + QString::number(receiptNo);
    s.branch_id = QStringLiteral("b1");
    s.cashier_name = QStringLiteral("Cleo Cashier");
    s.payment_method = method;
    s.created_at = QDateTime(QDate(2024, 3, 18), QTime(14, 5));
    s.lines = std::move(lines);
    s.receipt_no = receiptNo;
    return s;
}

ReceiptContent content(const SaleTransaction &s, const QString &symbol, const QString &code)
{
    ReceiptContent receipt = receiptContent(s, QStringLiteral("Mama Put Provisions and General Merchandise"),
                                            QStringLiteral("12 Market Road, Lagos"),
                                            BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()},
                                            symbol, 0.0);
    receipt.currencyCode = code;
    return receipt;
}

// What the settings file says, for the till under test.
void setPrinter(const ReceiptPrinterSettings &settings)
{
    settings.save();
}

ReceiptPrinterSettings networkPrinter(quint16 port, int timeoutSeconds = 2)
{
    ReceiptPrinterSettings settings;
    settings.kind = ReceiptPrinterSettings::Kind::escPos;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.columns = 32;
    settings.timeoutSeconds = timeoutSeconds;
    return settings;
}

QString sendAndWait(const PrinterTarget &target, const QByteArray &bytes, qint64 *returnedAfterMs = nullptr)
{
    QObject receiver;
    std::optional<QString> answer;
    QElapsedTimer clock;
    clock.start();
    PrinterLink::shared().send(target, bytes, &receiver, [&answer](const QString &failure) { answer = failure; });
    if (returnedAfterMs)
        *returnedAfterMs = clock.elapsed();
    (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, target.timeoutMs + 5000);
    return answer.value_or(QStringLiteral("(no answer)"));
}

// The till's dashboard, with the button a message offers written after it: "text [action]".
class TillContext : public SalesTestContext
{
public:
    void showMessageWithAction(const QString &text, const QString &actionText, std::function<void()>) override
    {
        messages.append(text + QStringLiteral(" [") + actionText + QLatin1Char(']'));
    }
};

} // namespace

class tst_ReceiptPrinter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void receiptBytes_data();
    void receiptBytes();
    void creditReceiptHasTheShopCopyToSign();
    void linkSendsOverNetworkAndDevice();
    void linkFailures_data();
    void linkFailures();

    void tillPrintsAndKicksByPaymentMethod_data();
    void tillPrintsAndKicksByPaymentMethod();
    void saleMessageAndJobsBySetting_data();
    void saleMessageAndJobsBySetting();
    void printerDownNeverHoldsTheSale_data();
    void printerDownNeverHoldsTheSale();
    void openDrawerIsForOwnersAndManagersAndAudited();
    void onlyCashPaidBackKicksTheDrawer_data();
    void onlyCashPaidBackKicksTheDrawer();
    void settingsDialogKeepsAndTests();

private:
    void startTill(UserRole role = UserRole::cashier);
    void sell(const QString &method, const QString &customerName = QString(), const QString &customerPhone = QString());
    MessageBar *bar() { return MessageBar::of(&m_context->window); }

    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<SalesTestContext> m_context;
    SalesSection *m_section = nullptr;
};

void tst_ReceiptPrinter::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    ReceiptPrinting::numberWaitMs = 0;
}

void tst_ReceiptPrinter::init()
{
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                  + QStringLiteral("/ledgora-business.conf"));
}

void tst_ReceiptPrinter::cleanup()
{
    m_context.reset();
    m_section = nullptr;
    m_data.reset();
}

void tst_ReceiptPrinter::receiptBytes_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<SaleLine>>("lines");
    QTest::addColumn<QStringList>("expectedLines"); // whole lines, as printed
    QTest::addColumn<QByteArray>("expectedBytes");   // somewhere in the job

    const QString longName = QStringLiteral("Extra long product name that cannot fit on one line of roll paper");
    QTest::newRow("58 mm, naira the code page lacks, long name wrapped")
        << 32 << QStringLiteral("PC437") << QStringLiteral("₦") << QStringLiteral("NGN")
        << QList<SaleLine>{{longName, 2, 1250.5, 1.0}}
        << QStringList{QStringLiteral("Extra long product name that"), QStringLiteral("cannot fit on one line of roll"),
                       QStringLiteral("paper"), row(QStringLiteral("  2 x NGN 1,250.50"), QStringLiteral("NGN 2,501"), 32),
                       row(QStringLiteral("Total"), QStringLiteral("NGN 2,501"), 32),
                       row(QStringLiteral("Receipt No."), QStringLiteral("7"), 32),
                       // The business name wraps as well, double height but not double width.
                       QStringLiteral("Mama Put Provisions and General"), QStringLiteral("Merchandise")}
        << QByteArray();
    QTest::newRow("80 mm of 48, euro in PC858")
        << 48 << QStringLiteral("PC858") << QStringLiteral("€") << QStringLiteral("EUR")
        << QList<SaleLine>{{QStringLiteral("Café crème"), 2, 5.0, 1.0}}
        << QStringList{QStringLiteral("Café crème"), row(QStringLiteral("  2 × €5"), QStringLiteral("€10"), 48),
                       row(QStringLiteral("Total"), QStringLiteral("€10"), 48)}
        << QByteArray("\x9e \xd5", 3); // "× €" in PC858
    QTest::newRow("80 mm of 42, euro PC437 lacks")
        << 42 << QStringLiteral("PC437") << QStringLiteral("€") << QStringLiteral("EUR")
        << QList<SaleLine>{{QStringLiteral("Crème brûlée"), 1, 3.5, 1.0}}
        << QStringList{QStringLiteral("Crème brûlée"), row(QStringLiteral("  1 x EUR 3.50"), QStringLiteral("EUR 3.50"), 42)}
        << QByteArray("Cr\x8ame br\x96l\x82""e", 12);
    QTest::newRow("right-to-left dirham falls back to its code")
        << 32 << QStringLiteral("WPC1252") << QStringLiteral("د.إ") << QStringLiteral("AED")
        << QList<SaleLine>{{QStringLiteral("Dates تمر"), 3, 10.0, 1.0}}
        << QStringList{QStringLiteral("Dates ???"), row(QStringLiteral("  3 × AED 10"), QStringLiteral("AED 30"), 32),
                       row(QStringLiteral("Total"), QStringLiteral("AED 30"), 32)}
        << QByteArray();
    QTest::newRow("pound in PC437")
        << 32 << QStringLiteral("PC437") << QStringLiteral("£") << QStringLiteral("GBP")
        << QList<SaleLine>{{QStringLiteral("Tea"), 1, 2.0, 1.0}}
        << QStringList{row(QStringLiteral("Total"), QStringLiteral("£2"), 32)} << QByteArray("\x9c""2", 2);
    QTest::newRow("shilling in letters prints as it is")
        << 48 << QStringLiteral("PC437") << QStringLiteral("KSh") << QStringLiteral("KES")
        << QList<SaleLine>{{QStringLiteral("Unga"), 4, 150.0, 1.0}}
        << QStringList{row(QStringLiteral("Total"), QStringLiteral("KSh600"), 48)} << QByteArray();
}

void tst_ReceiptPrinter::receiptBytes()
{
    QFETCH(int, columns);
    QFETCH(QString, codePage);
    QFETCH(QString, symbol);
    QFETCH(QString, code);
    QFETCH(QList<SaleLine>, lines);
    QFETCH(QStringList, expectedLines);
    QFETCH(QByteArray, expectedBytes);

    const ReceiptContent receipt = content(sale(QStringLiteral("Card / POS"), lines), symbol, code);
    const QByteArray bytes = escPosReceiptJob(receipt, receiptTextRules(receipt, columns, codePage), {});
    const EscPosPrintout out = decode(bytes);

    QVERIFY2(out.unknown.isEmpty(), qPrintable(out.unknown.join(QStringLiteral(", "))));
    QCOMPARE(out.codePages, QList<int>{escpos::codePage(codePage).number});
    for (const EscPosPrintout::Line &line : out.lines)
        QVERIFY2(line.bytes.size() <= columns, qPrintable(line.text));
    for (const QString &expected : expectedLines)
        QVERIFY2(out.texts().contains(expected), qPrintable(expected + QStringLiteral("\n--- printed:\n")
                                                              + out.texts().join(QLatin1Char('\n'))));
    if (!expectedBytes.isEmpty())
        QVERIFY(bytes.contains(expectedBytes));

    // The name and the total stand out; the number is also a barcode; one cut, no drawer kick.
    const QList<EscPosPrintout::Line> name = out.linesWith(QStringLiteral("Mama Put"));
    QVERIFY(!name.isEmpty());
    QVERIFY(name.first().bold && name.first().doubleHeight);
    QCOMPARE(name.first().align, 1);
    const QList<EscPosPrintout::Line> total = out.linesWith(QStringLiteral("Total"));
    QCOMPARE(total.size(), 1);
    QVERIFY(total.first().bold && total.first().doubleHeight);
    QVERIFY(!out.linesWith(QStringLiteral("Cashier")).first().bold);
    QCOMPARE(out.barcodes, QList<QByteArray>{"7"});
    QCOMPARE(out.cuts, 1);
    QVERIFY(out.pulses.isEmpty());
    QCOMPARE(out.steps.last(), EscPosPrintout::Step::cut);
}

void tst_ReceiptPrinter::creditReceiptHasTheShopCopyToSign()
{
    SaleTransaction credit = sale(QStringLiteral("Credit"), {{QStringLiteral("Rice"), 1, 50.0, 1.0}}, 0);
    credit.credit_customer_name = QStringLiteral("Ada Obi");
    const ReceiptContent receipt = content(credit, QStringLiteral("₦"), QStringLiteral("NGN"));
    EscPosReceiptJob job;
    job.shopCopy = true;
    const EscPosPrintout out = decode(escPosReceiptJob(receipt, receiptTextRules(receipt, 42, QStringLiteral("PC437")), job));
    QVERIFY(out.unknown.isEmpty());
    QCOMPARE(out.cuts, 2);
    QCOMPARE(out.linesWith(QStringLiteral("Customer signature")).size(), 1);
    QCOMPARE(out.linesWith(QStringLiteral("Shop copy")).size(), 1);
    QCOMPARE(out.linesWith(QStringLiteral("Still owed")).size(), 2);
    // Not numbered yet (sold offline): no barcode, the sale's id instead.
    QVERIFY(out.barcodes.isEmpty());
    QCOMPARE(out.linesWith(QStringLiteral("Receipt number follows when online")).size(), 2);
    QVERIFY(out.pulses.isEmpty());
}

void tst_ReceiptPrinter::linkSendsOverNetworkAndDevice()
{
    FakeEscPosPrinter printer;
    QVERIFY(printer.listen());
    const ReceiptContent receipt = content(sale(QStringLiteral("Cash"), {{QStringLiteral("Rice"), 1, 50.0, 1.0}}),
                                           QStringLiteral("₦"), QStringLiteral("NGN"));
    EscPosReceiptJob job;
    job.openDrawer = true;
    const QByteArray bytes = escPosReceiptJob(receipt, receiptTextRules(receipt, 32, QStringLiteral("PC437")), job);

    PrinterTarget network;
    network.host = QStringLiteral("127.0.0.1");
    network.port = printer.port();
    qint64 returnedAfter = -1;
    QCOMPARE(sendAndWait(network, bytes, &returnedAfter), QString());
    QVERIFY2(returnedAfter < 250, "send() must not wait for the printer");
    QVERIFY(printer.waitForJobs(1));
    EscPosPrintout out = decode(printer.jobs().first());
    QCOMPARE(out.statusQueries, 1); // the paper asked for first
    QCOMPARE(out.pulses.size(), 1);
    QCOMPARE(out.pulses.first().pin, 2);
    // The kick goes before the first line, so the drawer opens while the receipt prints.
    QVERIFY(out.steps.indexOf(EscPosPrintout::Step::pulse) < out.steps.indexOf(EscPosPrintout::Step::text));
    QCOMPARE(out.linesWith(QStringLiteral("Total")).first().text, row(QStringLiteral("Total"), QStringLiteral("NGN 50"), 32));

    const QString fifo = m_dir.filePath(QStringLiteral("lp0"));
    QVERIFY(printer.openFifo(fifo));
    PrinterTarget device;
    device.kind = PrinterTarget::Kind::device;
    device.devicePath = fifo;
    QCOMPARE(sendAndWait(device, bytes), QString());
    QVERIFY(printer.waitForJobs(2));
    QCOMPARE(printer.jobs().at(1), bytes);
}

void tst_ReceiptPrinter::linkFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // %1: the address
    QTest::newRow("nothing listens") << QStringLiteral("refused")
                                     << QStringLiteral("the printer at %1 refused the connection");
    QTest::newRow("off on the network") << QStringLiteral("silent")
                                        << QStringLiteral("no answer from the printer at %1 within 1 second");
    QTest::newRow("out of paper") << QStringLiteral("paper") << QStringLiteral("the printer is out of paper");
    QTest::newRow("no such device") << QStringLiteral("missing") << QStringLiteral("no printer at %1");
    QTest::newRow("device without a printer") << QStringLiteral("unplugged")
                                              << QStringLiteral("the printer at %1 is not connected");
    QTest::newRow("an ordinary file is never written")
        << QStringLiteral("file") << QStringLiteral("%1 is not a printer device");
}

void tst_ReceiptPrinter::linkFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    FakeEscPosPrinter printer;
    QVERIFY(printer.listen());
    PrinterTarget target;
    target.host = QStringLiteral("127.0.0.1");
    target.port = printer.port();
    target.timeoutMs = 1000;
    QByteArray fileBefore = "keep me";
    if (kind == QStringLiteral("refused")) {
        FakeEscPosPrinter closed;
        QVERIFY(closed.listen());
        target.port = closed.port();
    } else if (kind == QStringLiteral("silent")) {
        QVERIFY(printer.stopAnswering());
    } else if (kind == QStringLiteral("paper")) {
        printer.setPaperOut(true);
    } else {
        target.kind = PrinterTarget::Kind::device;
        target.devicePath = m_dir.filePath(kind);
        if (kind == QStringLiteral("unplugged"))
            QCOMPARE(::mkfifo(QFile::encodeName(target.devicePath).constData(), 0600), 0);
        if (kind == QStringLiteral("file")) {
            QFile file(target.devicePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fileBefore);
        }
    }
    const QByteArray bytes = escpos::drawerPulse(2) + QByteArray("Hello\n\x1dV\x42\x03", 10);
    QElapsedTimer clock;
    clock.start();
    const QString failure = sendAndWait(target, bytes);
    QCOMPARE(failure, reason.contains(QStringLiteral("%1")) ? reason.arg(target.address()) : reason);
    QVERIFY(clock.elapsed() < target.timeoutMs + 2500);
    if (kind == QStringLiteral("paper")) {
        // Asked for its paper and told nothing else.
        QVERIFY(printer.waitForJobs(1));
        QCOMPARE(printer.jobs().first(), QByteArray("\x10\x04\x04", 3));
    }
    if (kind == QStringLiteral("file")) {
        QFile file(target.devicePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileBefore);
    }
    if (kind == QStringLiteral("silent"))
        printer.answerAgain();
}

void tst_ReceiptPrinter::startTill(UserRole role)
{
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("LEDGORA_DATA_DIR", m_data->path().toUtf8());
    m_context = std::make_unique<TillContext>();
    AppStore &store = m_context->appStore;
    store.business().business_id = businessId;
    store.session().current_user->user_id = userId;
    store.session().current_user->role = role;
    store.catalogue().products = {
        product(QStringLiteral("p-milk"), QStringLiteral("Fresh Milk"), QStringLiteral("5012345678900"), 10, 100.0),
    };
    store.local().attach(userId, businessId);
    QVERIFY(store.local().attached());
    m_section = new SalesSection(*m_context);
    m_context->host(m_section);
    m_context->window.resize(1280, 720);
    m_context->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_context->window));
}

void tst_ReceiptPrinter::sell(const QString &method, const QString &customerName, const QString &customerPhone)
{
    QVERIFY(m_section->addToCart(m_context->appStore.catalogue().products.first()));
    m_section->openCheckout();
    auto *page = qobject_cast<CheckoutScreen *>(m_context->screens.top());
    QVERIFY(page);
    Q_EMIT page->completed(CheckoutResult{method, customerName, customerPhone, std::nullopt});
}

void tst_ReceiptPrinter::tillPrintsAndKicksByPaymentMethod_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("jobs");   // a cash sale: the kick, then the receipt
    QTest::addColumn<int>("pulses");
    QTest::addColumn<int>("cuts");
    QTest::addColumn<bool>("signature");
    QTest::newRow("cash") << QStringLiteral("Cash") << 2 << 1 << 1 << false;
    QTest::newRow("bank transfer") << QStringLiteral("Bank Transfer") << 1 << 0 << 1 << false;
    QTest::newRow("card") << QStringLiteral("Card / POS") << 1 << 0 << 1 << false;
    QTest::newRow("credit") << QStringLiteral("Credit") << 1 << 0 << 2 << true;
}

void tst_ReceiptPrinter::tillPrintsAndKicksByPaymentMethod()
{
    QFETCH(QString, method);
    QFETCH(int, jobs);
    QFETCH(int, pulses);
    QFETCH(int, cuts);
    QFETCH(bool, signature);
    FakeEscPosPrinter printer;
    QVERIFY(printer.listen());
    setPrinter(networkPrinter(printer.port()));
    startTill();

    const bool credit = method == QStringLiteral("Credit");
    sell(method, credit ? QStringLiteral("Ada Obi") : QString(), credit ? QStringLiteral("0803") : QString());
    QTRY_COMPARE(m_context->messages, QStringList{QStringLiteral("Sale completed: ₦100")});
    QVERIFY(printer.waitForJobs(jobs));
    QTest::qWait(300); // nothing more comes
    QCOMPARE(printer.jobs().size(), jobs);
    EscPosPrintout all;
    for (const QByteArray &job : printer.jobs()) {
        const EscPosPrintout out = decode(job);
        QVERIFY(out.unknown.isEmpty());
        all.pulses += out.pulses;
        all.cuts += out.cuts;
        all.lines += out.lines;
    }
    QCOMPARE(all.pulses.size(), pulses);
    QCOMPARE(all.cuts, cuts);
    QCOMPARE(all.linesWith(QStringLiteral("Customer signature")).size(), signature ? 1 : 0);
    QCOMPARE(all.linesWith(QStringLiteral("Fresh Milk")).size(), cuts);
    QVERIFY(bar()->currentText().isEmpty() || !bar()->currentText().startsWith(ReceiptPrinting::notPrintedPrefix));
}

void tst_ReceiptPrinter::saleMessageAndJobsBySetting_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("autoPrint");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<int>("cuts");
    const QString sold = QStringLiteral("Sale completed: ₦100");
    QTest::newRow("system printer: the receipt offered, nothing sent")
        << int(ReceiptPrinterSettings::Kind::system) << true << sold + QStringLiteral(" [Print receipt]") << 0 << 0;
    QTest::newRow("no printer: nothing offered, nothing sent")
        << int(ReceiptPrinterSettings::Kind::none) << true << sold << 0 << 0;
    QTest::newRow("thermal printer printing by itself") << int(ReceiptPrinterSettings::Kind::escPos) << true << sold
                                                       << 1 << 1;
    QTest::newRow("thermal printer on request: the drawer still opens")
        << int(ReceiptPrinterSettings::Kind::escPos) << false << sold + QStringLiteral(" [Print receipt]") << 1 << 0;
}

void tst_ReceiptPrinter::saleMessageAndJobsBySetting()
{
    QFETCH(int, kind);
    QFETCH(bool, autoPrint);
    QFETCH(QString, message);
    QFETCH(int, pulses);
    QFETCH(int, cuts);
    FakeEscPosPrinter printer;
    QVERIFY(printer.listen());
    ReceiptPrinterSettings settings = networkPrinter(printer.port());
    settings.kind = ReceiptPrinterSettings::Kind(kind);
    settings.autoPrint = autoPrint;
    setPrinter(settings);
    startTill();

    sell(QStringLiteral("Cash"));
    QTRY_COMPARE(m_context->messages, QStringList{message});
    const int jobs = (pulses > 0 ? 1 : 0) + (cuts > 0 ? 1 : 0);
    if (jobs > 0)
        QVERIFY(printer.waitForJobs(jobs));
    QTest::qWait(300);
    QCOMPARE(printer.jobs().size(), jobs);
    int sentPulses = 0;
    int sentCuts = 0;
    for (const QByteArray &job : printer.jobs()) {
        sentPulses += int(decode(job).pulses.size());
        sentCuts += decode(job).cuts;
    }
    QCOMPARE(sentPulses, pulses);
    QCOMPARE(sentCuts, cuts);
}

void tst_ReceiptPrinter::printerDownNeverHoldsTheSale_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("off on the network, cash")
        << QStringLiteral("silent") << QStringLiteral("no answer from the printer at 127.0.0.1:%1 within 3 seconds");
    QTest::newRow("out of paper, cash") << QStringLiteral("paper") << QStringLiteral("the printer is out of paper");
}

void tst_ReceiptPrinter::printerDownNeverHoldsTheSale()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    FakeEscPosPrinter printer;
    QVERIFY(printer.listen());
    setPrinter(networkPrinter(printer.port(), 3));
    if (fault == QStringLiteral("silent"))
        QVERIFY(printer.stopAnswering());
    else
        printer.setPaperOut(true);
    startTill();

    QElapsedTimer clock;
    clock.start();
    sell(QStringLiteral("Cash"));
    // The sale is done at once: recorded, cart emptied, its message shown.
    QTRY_COMPARE(m_context->messages, QStringList{QStringLiteral("Sale completed: ₦100")});
    QVERIFY2(clock.elapsed() < 2500, "the sale waited for the printer");
    QVERIFY(m_section->cart().isEmpty());
    QCOMPARE(m_context->appStore.local().outbox().size(), 1);

    const QString expected = ReceiptPrinting::notPrintedPrefix
                             + (reason.contains(QStringLiteral("%1")) ? reason.arg(printer.port()) : reason);
    QTRY_COMPARE_WITH_TIMEOUT(bar()->currentText(), expected, 8000);
    QPushButton *again = bar()->actionButton();
    QVERIFY(again->isVisible());
    QCOMPARE(again->text(), ReceiptPrinting::printAgainText);

    // The printer is back: "Print again" prints the receipt, with the kick the sale never gave.
    if (fault == QStringLiteral("silent"))
        QVERIFY(printer.answerAgain());
    else
        printer.setPaperOut(false);
    printer.clear();
    again->click();
    QVERIFY(printer.waitForJobs(1));
    const EscPosPrintout out = decode(printer.jobs().first());
    QCOMPARE(out.pulses.size(), 1);
    QCOMPARE(out.cuts, 1);
    QCOMPARE(out.linesWith(QStringLiteral("Fresh Milk")).size(), 1);
    QCOMPARE(out.linesWith(QStringLiteral("Payment")).first().text.simplified(), QStringLiteral("Payment Cash"));
}

void tst_ReceiptPrinter::openDrawerIsForOwnersAndManagersAndAudited()
{
    FakeEscPosPrinter printer;
    QVERIFY(printer.listen());
    setPrinter(networkPrinter(printer.port()));
    startTill(UserRole::cashier);
    QVERIFY(!m_section->drawerButton()->isVisible());
    m_section->openDrawer(); // refused without the button
    QTest::qWait(200);
    QVERIFY(printer.jobs().isEmpty());
    cleanup();

    // A signed-in owner, whose audit entries reach the backend.
    CatalogueTestContext owner;
    auto *till = new SalesSection(owner);
    owner.host(till);
    owner.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner.window));
    QVERIFY(till->drawerButton()->isVisible());
    QCOMPARE(till->drawerButton()->accessibleName(), ReceiptPrinting::openDrawerText);
    const qsizetype entriesBefore = owner.bed.store.auditTrail().audit_logs.size();
    till->drawerButton()->click();
    QVERIFY(printer.waitForJobs(1));
    const EscPosPrintout out = decode(printer.jobs().first());
    QCOMPARE(out.pulses.size(), 1);
    QVERIFY(out.lines.isEmpty());
    QCOMPARE(out.cuts, 0);
    QTRY_COMPARE(owner.bed.store.auditTrail().audit_logs.size(), entriesBefore + 1);
    QCOMPARE(owner.bed.store.auditTrail().audit_logs.last().action, ReceiptPrinting::drawerOpenedAction);
    QTRY_COMPARE(owner.bed.fake.table(QStringLiteral("audit_logs")).last()[QStringLiteral("action")].toString(),
                 ReceiptPrinting::drawerOpenedAction);

    // No drawer set up: no button.
    ReceiptPrinterSettings noDrawer = networkPrinter(printer.port());
    noDrawer.drawerPin = 0;
    setPrinter(noDrawer);
    till->entered();
    QVERIFY(!till->drawerButton()->isVisible());
}

void tst_ReceiptPrinter::onlyCashPaidBackKicksTheDrawer_data()
{
    QTest::addColumn<QString>("saleMethod");
    QTest::addColumn<QString>("refundMethod");
    QTest::addColumn<int>("units");
    QTest::addColumn<double>("stillOwed");
    QTest::addColumn<bool>("kick");
    QTest::newRow("cash sale, cash back") << QStringLiteral("Cash") << QStringLiteral("Cash") << 1 << 0.0 << true;
    QTest::newRow("card sale, cash back") << QStringLiteral("Card / POS") << QStringLiteral("Cash") << 2 << 0.0 << true;
    QTest::newRow("paid back by transfer") << QStringLiteral("Cash") << QStringLiteral("Bank Transfer") << 1 << 0.0
                                           << false;
    QTest::newRow("credit: all of it off the debt") << QStringLiteral("Credit") << QStringLiteral("Cash") << 2 << 200.0
                                                    << false;
    QTest::newRow("credit: more than the debt, the rest in cash")
        << QStringLiteral("Credit") << QStringLiteral("Cash") << 2 << 150.0 << true;
}

void tst_ReceiptPrinter::onlyCashPaidBackKicksTheDrawer()
{
    QFETCH(QString, saleMethod);
    QFETCH(QString, refundMethod);
    QFETCH(int, units);
    QFETCH(double, stillOwed);
    QFETCH(bool, kick);
    SaleLine line{QStringLiteral("Rice"), 2, 100.0, 60.0, QStringLiteral("line-1")};
    const SaleTransaction sold = sale(saleMethod, {line});
    ReturnDialog::Choice choice;
    choice.lines = {TillStore::ReturnLine{QStringLiteral("line-1"), units, true}};
    choice.method = refundMethod;
    choice.reason = QStringLiteral("Wrong size");
    QCOMPARE(ReturnDialog::paysCashBack(sold, choice, stillOwed), kick);
}

void tst_ReceiptPrinter::settingsDialogKeepsAndTests()
{
    FakeEscPosPrinter printer;
    QVERIFY(printer.listen());
    ReceiptPrinterDialog dialog(ReceiptPrinterSettings::load(), QStringLiteral("Test Shop"), QStringLiteral("₦"),
                                QStringLiteral("NGN"));
    dialog.show();
    QCOMPARE(ReceiptPrinterSettings::load().kind, ReceiptPrinterSettings::Kind::system);
    auto *kind = dialog.findChild<QComboBox *>(QStringLiteral("printerKindBox"));
    kind->setCurrentIndex(kind->findData(int(ReceiptPrinterSettings::Kind::escPos)));
    auto *host = dialog.findChild<QLineEdit *>(QStringLiteral("printerHostEdit"));
    QVERIFY(host->isVisible());
    QCOMPARE(unnamedControls(&dialog).join(QStringLiteral(", ")), QString());
    auto *connection = dialog.findChild<QComboBox *>(QStringLiteral("printerConnectionBox"));
    connection->setCurrentIndex(connection->findData(int(ReceiptPrinterSettings::Connection::device)));
    QVERIFY(!host->isVisible());
    QVERIFY(dialog.findChild<QLineEdit *>(QStringLiteral("printerDeviceEdit"))->isVisible());
    QCOMPARE(unnamedControls(&dialog).join(QStringLiteral(", ")), QString());
    connection->setCurrentIndex(connection->findData(int(ReceiptPrinterSettings::Connection::network)));
    // Saving without an address is refused with the reason.
    dialog.save();
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("Enter the printer's network address."));

    host->setText(QStringLiteral("127.0.0.1"));
    dialog.findChild<QLineEdit *>(QStringLiteral("printerPortEdit"))->setText(QString::number(printer.port()));
    auto *paper = dialog.findChild<QComboBox *>(QStringLiteral("printerPaperBox"));
    paper->setCurrentIndex(paper->findData(32));
    dialog.findChild<QPushButton *>(QStringLiteral("printTestPageButton"))->click();
    QTRY_COMPARE(dialog.statusLabel()->text(), ReceiptPrinterDialog::testPageSentMessage);
    QVERIFY(printer.waitForJobs(1));
    const EscPosPrintout out = decode(printer.jobs().first());
    QVERIFY(out.unknown.isEmpty());
    QCOMPARE(out.cuts, 1);
    QCOMPARE(out.barcodes, QList<QByteArray>{"1234567890"});
    QVERIFY2(out.texts().contains(row(QStringLiteral("Currency"), QStringLiteral("NGN 1,234.50"), 32)),
             qPrintable(out.texts().join(QLatin1Char('\n'))));
    QVERIFY(out.texts().contains(QStringLiteral("12345678901234567890123456789012")));

    dialog.save();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const ReceiptPrinterSettings saved = ReceiptPrinterSettings::load();
    QVERIFY(saved.isEscPos());
    QCOMPARE(saved.address(), QStringLiteral("127.0.0.1:%1").arg(printer.port()));
    QCOMPARE(saved.columns, 32);
    QVERIFY(saved.autoPrint);
    QCOMPARE(saved.drawerPin, 2);
}

QTEST_MAIN(tst_ReceiptPrinter)
#include "tst_receipt_printer.moc"
