/*
 * Turns what happens at the till into bytes for an ESC/POS printer and its cash drawer. Printing
 * and kicking load the saved settings anew, so a change made in the dialog counts from the next
 * sale or retry on. The bytes then go to the shared PrinterLink, whose callback gets an empty
 * string on success or the failure as text. Failures end as a message over the page, where a
 * button can run the same step again. Callbacks may arrive after the page was closed, so they hold
 * it in a QPointer and test that before they act.
 */
#include "features/receipts/ReceiptPrinting.h"

#include "core/store/AppStore.h"
#include "core/store/customers/CreditFigures.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/SectionRegistry.h"
#include "ui/widgets/MessageBar.h"

#include <QPointer>
#include <QTimer>

namespace ledgora {

const QString ReceiptPrinting::notPrintedPrefix = QStringLiteral("Receipt not printed: ");
const QString ReceiptPrinting::printAgainText = QStringLiteral("Print again");
const QString ReceiptPrinting::drawerNotOpenedPrefix = QStringLiteral("Cash drawer not opened: ");
const QString ReceiptPrinting::tryAgainText = QStringLiteral("Try again");
const QString ReceiptPrinting::openDrawerText = QStringLiteral("Open drawer");
const QString ReceiptPrinting::drawerOpenedAction = QStringLiteral("Drawer opened");
// In milliseconds; zero or less switches the waiting off and prints at once.
int ReceiptPrinting::numberWaitMs = 3000;

namespace {

// The method is free text here, so " Cash " and "CASH" count as cash too.
bool isCash(const SaleTransaction &sale)
{
    return sale.payment_method.trimmed().compare(QStringLiteral("cash"), Qt::CaseInsensitive) == 0;
}

// A page that has been closed arrives here as null through its QPointer, and the message is
// dropped.
void post(QWidget *anchor, const QString &text, const QString &actionText, std::function<void()> action)
{
    if (anchor)
        MessageBar::of(anchor)->post(text, actionText, std::move(action));
}

// The kick alone. `then` runs once it went out (not on failure).
void kickDrawer(QWidget *anchor, std::function<void()> then = {})
{
    const ReceiptPrinterSettings settings = ReceiptPrinterSettings::load();
    // Without a drawer there is no message, and `then` does not run either.
    if (!settings.hasDrawer())
        return;
    const QPointer<QWidget> guard(anchor);
    if (const QString problem = settings.problem(); !problem.isEmpty()) {
        post(anchor, ReceiptPrinting::drawerNotOpenedPrefix + problem, QString(), {});
        return;
    }
    PrinterLink::shared().send(ReceiptPrinting::targetOf(settings), escpos::drawerPulse(settings.drawerPin), anchor,
                               [guard, then](const QString &failure) {
                                   if (failure.isEmpty()) {
                                       if (then)
                                           then();
                                       return;
                                   }
                                   // The retry goes through kickDrawer again, so it reads the
                                   // settings afresh and still carries `then`: a drawer opened at
                                   // the second try gets its follow-up as well.
                                   post(guard, ReceiptPrinting::drawerNotOpenedPrefix + failure,
                                        ReceiptPrinting::tryAgainText, [guard, then] { kickDrawer(guard, then); });
                               });
}

// The sale as the store holds it now: once the backend numbered it, with its number.
SaleTransaction latest(const AppStore &store, const SaleTransaction &sale)
{
    // Gives back a copy, so the result stays valid when the store's list changes later; a sale the
    // store does not hold comes back as it was passed in.
    for (const SaleTransaction &held : store.till().sales) {
        if (held.id == sale.id)
            return held;
    }
    return sale;
}

} // namespace

PrinterTarget ReceiptPrinting::targetOf(const ReceiptPrinterSettings &settings)
{
    PrinterTarget target;
    target.kind = settings.connection == ReceiptPrinterSettings::Connection::device ? PrinterTarget::Kind::device
                                                                                    : PrinterTarget::Kind::network;
    target.host = settings.host.trimmed();
    target.port = quint16(settings.port);
    target.devicePath = settings.devicePath.trimmed();
    // The setting is in seconds and the link takes milliseconds: 5 becomes 5000.
    target.timeoutMs = settings.timeoutSeconds * 1000;
    return target;
}

void ReceiptPrinting::print(QWidget *anchor, const ReceiptContent &receipt, EscPosReceiptJob job)
{
    const ReceiptPrinterSettings settings = ReceiptPrinterSettings::load();
    if (!settings.isEscPos())
        return;
    const QPointer<QWidget> guard(anchor);
    // Copies the job before the lines below adapt it to the settings. A retry therefore starts
    // from what the caller asked for and applies the pin and drawer set up at that moment.
    const auto again = [guard, receipt, job] {
        if (guard)
            print(guard, receipt, job);
    };
    if (const QString problem = settings.problem(); !problem.isEmpty()) {
        post(anchor, notPrintedPrefix + problem, printAgainText, again);
        return;
    }
    job.drawerPin = settings.drawerPin;
    // The drawer opens with the receipt only if the caller wants it and a drawer is set up; the
    // pin comes from the settings whatever the job held.
    job.openDrawer = job.openDrawer && settings.hasDrawer();
    const QByteArray bytes =
        escPosReceiptJob(receipt, receiptTextRules(receipt, settings.columns, settings.codePage), job);
    PrinterLink::shared().send(targetOf(settings), bytes, anchor, [guard, again](const QString &failure) {
        if (!failure.isEmpty())
            post(guard, notPrintedPrefix + failure, printAgainText, again);
    });
}

// Takes one of three ways: the drawer alone when receipts are not printed by themselves, the
// receipt alone when no kick is due, or the kick followed by the receipt. A printer that is not
// ESC/POS gets nothing from here.
void ReceiptPrinting::saleCompleted(DashboardContext &context, const SaleTransaction &sale)
{
    const ReceiptPrinterSettings settings = ReceiptPrinterSettings::load();
    if (!settings.isEscPos())
        return;
    // Cash only: never for a transfer, a card or credit.
    const bool kick = isCash(sale) && settings.hasDrawer();
    QWidget *anchor = context.page();
    if (!settings.autoPrint) {
        if (kick)
            kickDrawer(anchor);
        return;
    }

    // Held as a plain pointer, so the store has to outlive the page; the callbacks test the page
    // before they read the store.
    AppStore *store = &context.store();
    const QPointer<QWidget> guard(anchor);
    EscPosReceiptJob job;
    // A credit sale asks for the shop's copy as well.
    job.shopCopy = isCreditSale(sale);
    // The receipt waits a moment for the number the backend gives the sale; the drawer does not.
    auto printWhenNumbered = [store, guard, sale, job] {
        if (!guard)
            return;
        const SaleTransaction now = latest(*store, sale);
        // Nothing to wait for when the number is there, when waiting is switched off, or when the
        // till is offline and no number can arrive soon.
        if (now.receipt_no > 0 || numberWaitMs <= 0 || !store->local().online()) {
            print(guard, receiptContent(*store, now), job);
            return;
        }
        // A child of the page: closing the page deletes it, and with it go the connection and the
        // timer that use it as context.
        auto *wait = new QObject(guard);
        // Both the store's signal and the timer can get here, and deleteLater only acts once
        // control is back in the event loop. The "done" mark keeps a second call from printing the
        // receipt twice.
        auto finish = [store, guard, sale, job, wait] {
            if (!wait->property("done").toBool() && guard) {
                wait->setProperty("done", true);
                print(guard, receiptContent(*store, latest(*store, sale)), job);
            }
            wait->deleteLater();
        };
        // The signal tells of changes in general, so the sale is looked up again and only a number
        // ends the wait.
        QObject::connect(store, &AppStore::changed, wait, [store, sale, finish] {
            if (latest(*store, sale).receipt_no > 0)
                finish();
        });
        // When time runs out the receipt is printed with the sale as it stands, numbered or not.
        QTimer::singleShot(numberWaitMs, wait, finish);
    };
    if (!kick) {
        printWhenNumbered();
        return;
    }
    // The kick first; when the printer cannot be reached the receipt is not tried as well: the one
    // message's "Print again" prints it with the kick.
    if (!settings.problem().isEmpty()) {
        // Nothing is sent on this path: print() meets the same settings problem, posts it and
        // keeps the job with the kick for its retry.
        EscPosReceiptJob withKick = job;
        withKick.openDrawer = true;
        print(anchor, receiptContent(*store, sale), withKick);
        return;
    }
    // The receipt starts from the success callback, so it is sent only after the kick went out.
    PrinterLink::shared().send(targetOf(settings), escpos::drawerPulse(settings.drawerPin), anchor,
                               [store, guard, sale, job, printWhenNumbered](const QString &failure) {
                                   if (failure.isEmpty()) {
                                       printWhenNumbered();
                                       return;
                                   }
                                   EscPosReceiptJob withKick = job;
                                   withKick.openDrawer = true;
                                   // Made when asked for: by then the backend may have numbered the sale.
                                   post(guard, notPrintedPrefix + failure, printAgainText, [store, guard, sale, withKick] {
                                       if (guard)
                                           print(guard, receiptContent(*store, latest(*store, sale)), withKick);
                                   });
                               });
}

// Does not look at how the refund was paid; the caller must call it for cash only.
void ReceiptPrinting::cashRefunded(DashboardContext &context)
{
    kickDrawer(context.page());
}

bool ReceiptPrinting::hasDrawer()
{
    return ReceiptPrinterSettings::load().hasDrawer();
}

// True for the system's printer, and for an ESC/POS printer only while it does not print after
// each sale by itself.
bool ReceiptPrinting::offersReceipt()
{
    const ReceiptPrinterSettings settings = ReceiptPrinterSettings::load();
    return settings.kind == ReceiptPrinterSettings::Kind::system || (settings.isEscPos() && !settings.autoPrint);
}

// With nobody signed in the answer is no.
bool ReceiptPrinting::mayOpenDrawer(const AppStore &store)
{
    const std::optional<SessionUser> &user = store.session().current_user;
    return user && (user->role == UserRole::owner || user->role == UserRole::manager);
}

void ReceiptPrinting::openDrawer(DashboardContext &context)
{
    // The role is checked here too, so the rule holds whichever way the call comes in.
    if (!mayOpenDrawer(context.store()) || !hasDrawer())
        return;
    AppStore *store = &context.store();
    const QPointer<QWidget> page(context.page());
    // Recorded once the kick went out: an entry for a drawer that stayed shut would mislead.
    kickDrawer(context.page(), [store, page] {
        if (!page)
            return;
        store->auditTrail().audit(drawerOpenedAction, QStringLiteral("Opened without a sale"));
        store->notifyListeners();
    });
}

namespace {

// The variable exists for its initialiser, which hands over the functions during static
// initialisation. They are matched by position, so their order must follow the fields of
// TillPrinter.
[[maybe_unused]] const bool tillPrinterRegistered = SectionRegistry::setTillPrinter(
    {&ReceiptPrinting::saleCompleted, &ReceiptPrinting::cashRefunded, &ReceiptPrinting::hasDrawer,
     &ReceiptPrinting::offersReceipt, &ReceiptPrinting::openDrawer});

} // namespace

} // namespace ledgora
