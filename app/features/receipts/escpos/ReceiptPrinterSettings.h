#pragma once

#include "AppExport.h"

#include <QString>

namespace ledgora {

// The till's receipt printer, a setting of this computer kept in the user's settings file beside
// the receipt paper ("receipt_printer/..."): none, the system's printers (the print dialog), or a
// thermal printer spoken to in ESC/POS over the network (port 9100) or through a device file
// (/dev/usb/lp0; on Windows a printer share or a COM port such as \\.\COM3).
struct LEDGORA_APP_EXPORT ReceiptPrinterSettings
{
    enum class Kind { none, system, escPos };
    enum class Connection { network, device };

    Kind kind = Kind::system; // today's path until the owner picks a printer
    Connection connection = Connection::network;
    QString host;
    int port = 9100;
    QString devicePath;
    int columns = 48;                 // 32 (58 mm), 42 or 48 (80 mm)
    QString codePage = QStringLiteral("PC437");
    bool autoPrint = true;            // print after every sale
    int drawerPin = 2;                // the drawer's connector pin on the printer; 0: no drawer
    int timeoutSeconds = 5;

    bool isEscPos() const { return kind == Kind::escPos; }
    bool hasDrawer() const { return isEscPos() && drawerPin != 0; }
    // Where the bytes go, as the user reads it: "192.168.1.50:9100" or "/dev/usb/lp0".
    QString address() const;
    // The settings row's line: "None", "System printer", "ESC/POS • 192.168.1.50:9100 • 80 mm".
    QString summary() const;
    // Empty when an ESC/POS printer can be used, else what is missing.
    QString problem() const;

    static ReceiptPrinterSettings load();
    static ReceiptPrinterSettings load(const QString &settingsFilePath);
    void save() const;
    void save(const QString &settingsFilePath) const;

    friend bool operator==(const ReceiptPrinterSettings &, const ReceiptPrinterSettings &) = default;
};

// Paper widths and the characters a line holds on them.
struct LEDGORA_APP_EXPORT ReceiptPrinterPaper
{
    int columns;
    QString name; // "58 mm (32 characters)"
};
LEDGORA_APP_EXPORT QList<ReceiptPrinterPaper> receiptPrinterPapers();

} // namespace ledgora
