#pragma once

#include "features/receipts/ReceiptContent.h"
#include "features/receipts/escpos/PrinterLink.h"
#include "features/receipts/escpos/ReceiptEscPos.h"
#include "features/receipts/escpos/ReceiptPrinterSettings.h"
#include "AppExport.h"

class QWidget;

namespace ledgora {

class AppStore;
class DashboardContext;

// The till's thermal printer and its cash drawer: receipts printed after each sale, the drawer
// kicked for cash, "Open drawer". Everything goes through PrinterLink, off the UI thread; the sale
// is done before any of it starts, and a printer that fails only leaves a message with a way to
// try again.
class LEDGORA_APP_EXPORT ReceiptPrinting
{
public:
    static const QString notPrintedPrefix;      // "Receipt not printed: "
    static const QString printAgainText;        // "Print again"
    static const QString drawerNotOpenedPrefix; // "Cash drawer not opened: "
    static const QString tryAgainText;          // "Try again"
    static const QString openDrawerText;        // "Open drawer"
    static const QString drawerOpenedAction;    // "Drawer opened", the audit entry

    // How long a sale's receipt waits for the number the backend gives the sale, while online
    // (the drawer does not wait). Tests shorten it.
    static int numberWaitMs;

    static PrinterTarget targetOf(const ReceiptPrinterSettings &settings);

    // Prints `receipt` on the ESC/POS printer set up on this till (nothing when none is); a failure
    // is posted in the message bar over `anchor` with "Print again".
    static void print(QWidget *anchor, const ReceiptContent &receipt, EscPosReceiptJob job);

    // What the till asks after a sale, a cash refund and "Open drawer" (see SectionRegistry::TillPrinter).
    static void saleCompleted(DashboardContext &context, const SaleTransaction &sale);
    static void cashRefunded(DashboardContext &context);
    static bool hasDrawer();
    static bool offersReceipt();
    static bool mayOpenDrawer(const AppStore &store);
    static void openDrawer(DashboardContext &context);
};

} // namespace ledgora
