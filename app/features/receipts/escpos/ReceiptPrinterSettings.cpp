/*
 * Keeps the receipt printer's settings in one group of an INI file and describes them for the
 * user. load() replaces values it does not accept, so a damaged or hand-edited file still gives
 * usable numbers, while save() writes the fields as they stand apart from trimming. problem() is
 * the check for values entered in between. The overloads without a path use the backend's
 * configuration file.
 */
#include "features/receipts/escpos/ReceiptPrinterSettings.h"

#include "core/backend/Config.h"
#include "features/receipts/escpos/CodePages.h"

#include <QList>
#include <QSettings>

namespace ledgora {

namespace {

const QString group = QStringLiteral("receipt_printer");

// The spelling stored in the file, used by both load() and save(). Changing one makes files
// already written fall back to the default kind.
QString kindValue(ReceiptPrinterSettings::Kind kind)
{
    switch (kind) {
    case ReceiptPrinterSettings::Kind::none:
        return QStringLiteral("none");
    case ReceiptPrinterSettings::Kind::system:
        return QStringLiteral("system");
    case ReceiptPrinterSettings::Kind::escPos:
        return QStringLiteral("escpos");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("system");
}

} // namespace

// Also the list of widths load() accepts, so a new paper size has to be added here to survive a
// restart.
QList<ReceiptPrinterPaper> receiptPrinterPapers()
{
    return {{32, QStringLiteral("58 mm (32 characters)")},
            {42, QStringLiteral("80 mm (42 characters)")},
            {48, QStringLiteral("80 mm (48 characters)")}};
}

QString ReceiptPrinterSettings::address() const
{
    if (connection == Connection::device)
        return devicePath.trimmed();
    return host.trimmed() + QLatin1Char(':') + QString::number(port);
}

QString ReceiptPrinterSettings::summary() const
{
    switch (kind) {
    case Kind::none:
        return QStringLiteral("None");
    case Kind::system:
        return QStringLiteral("System printer");
    case Kind::escPos:
        break;
    }
    // Only the paper width is shown: 32 columns read as 58 mm, while 42 and 48 both read as 80 mm.
    return QStringLiteral("ESC/POS • ") + address() + QStringLiteral(" • ") + (columns <= 32 ? QStringLiteral("58 mm")
                                                                                            : QStringLiteral("80 mm"));
}

// Returns the first problem found, or an empty string when there is none. Only the fields of the
// chosen connection are checked, so a missing device path does not matter to a network printer.
QString ReceiptPrinterSettings::problem() const
{
    if (!isEscPos())
        return QString();
    if (connection == Connection::network) {
        if (host.trimmed().isEmpty())
            return QStringLiteral("Enter the printer's network address.");
        if (port < 1 || port > 65535)
            return QStringLiteral("Enter a port between 1 and 65535.");
    } else if (devicePath.trimmed().isEmpty()) {
        return QStringLiteral("Enter the printer's device, for example /dev/usb/lp0.");
    }
    return QString();
}

ReceiptPrinterSettings ReceiptPrinterSettings::load()
{
    return load(backendConfigFilePath());
}

ReceiptPrinterSettings ReceiptPrinterSettings::load(const QString &settingsFilePath)
{
    QSettings file(settingsFilePath, QSettings::IniFormat);
    file.beginGroup(group);
    ReceiptPrinterSettings settings;
    const QString kind = file.value(QStringLiteral("kind")).toString();
    // A missing or unknown word matches no candidate and leaves the default kind of a new settings
    // object.
    for (Kind candidate : {Kind::none, Kind::system, Kind::escPos}) {
        if (kind == kindValue(candidate))
            settings.kind = candidate;
    }
    // Anything but the exact word "device" counts as network.
    settings.connection = file.value(QStringLiteral("connection")).toString() == QStringLiteral("device")
        ? Connection::device
        : Connection::network;
    settings.host = file.value(QStringLiteral("host")).toString().trimmed();
    const int port = file.value(QStringLiteral("port"), 9100).toInt();
    // Text that is not a number reads as 0, so it ends at 9100 just as 70000 does.
    settings.port = port >= 1 && port <= 65535 ? port : 9100;
    settings.devicePath = file.value(QStringLiteral("device")).toString().trimmed();
    const int columns = file.value(QStringLiteral("columns"), 48).toInt();
    // The width used unless the stored one is in the paper list: 42 is kept, 40 becomes 48.
    settings.columns = 48;
    for (const ReceiptPrinterPaper &paper : receiptPrinterPapers()) {
        if (paper.columns == columns)
            settings.columns = columns;
    }
    // Keeps the key of the page the lookup returns, not the text found in the file.
    settings.codePage = escpos::codePage(file.value(QStringLiteral("code_page")).toString()).key;
    settings.autoPrint = file.value(QStringLiteral("auto_print"), true).toBool();
    const int pin = file.value(QStringLiteral("drawer_pin"), 2).toInt();
    // 0 and 5 are kept as they are; another number, such as 7, becomes 2.
    settings.drawerPin = pin == 0 || pin == 5 ? pin : 2;
    // The 5 applies only when the entry is missing. A stored 0 becomes 1 and a stored 90 becomes
    // 60.
    settings.timeoutSeconds = std::clamp(file.value(QStringLiteral("timeout_seconds"), 5).toInt(), 1, 60);
    return settings;
}

void ReceiptPrinterSettings::save() const
{
    save(backendConfigFilePath());
}

void ReceiptPrinterSettings::save(const QString &settingsFilePath) const
{
    QSettings file(settingsFilePath, QSettings::IniFormat);
    // Keys are written inside this group only, so other groups in the same file keep their values.
    file.beginGroup(group);
    file.setValue(QStringLiteral("kind"), kindValue(kind));
    file.setValue(QStringLiteral("connection"),
                  connection == Connection::device ? QStringLiteral("device") : QStringLiteral("network"));
    file.setValue(QStringLiteral("host"), host.trimmed());
    file.setValue(QStringLiteral("port"), port);
    file.setValue(QStringLiteral("device"), devicePath.trimmed());
    file.setValue(QStringLiteral("columns"), columns);
    file.setValue(QStringLiteral("code_page"), codePage);
    file.setValue(QStringLiteral("auto_print"), autoPrint);
    file.setValue(QStringLiteral("drawer_pin"), drawerPin);
    file.setValue(QStringLiteral("timeout_seconds"), timeoutSeconds);
    file.endGroup();
    file.sync();
}

} // namespace ledgora
