/*
 * Translates the receipt papers to their display names and to their values in an ini file, and
 * keeps the till's choice there. The overloads without a path pass backendConfigFilePath() to
 * those with one. Loading tries the papers of receiptPapers() one by one, so a new paper has to be
 * added to that list as well as to both switches.
 */
#include "features/receipts/ReceiptPaper.h"

#include "core/backend/Config.h"

#include <QSettings>

namespace ledgora {

namespace {

const QString paperKey = QStringLiteral("receipt_paper");

QString settingValue(ReceiptPaper paper)
{
    switch (paper) {
    case ReceiptPaper::Roll58:
        return QStringLiteral("58mm");
    case ReceiptPaper::Roll80:
        return QStringLiteral("80mm");
    case ReceiptPaper::A4:
        return QStringLiteral("A4");
    }
    return QStringLiteral("80mm");
}

} // namespace

QList<ReceiptPaper> receiptPapers()
{
    return {ReceiptPaper::Roll58, ReceiptPaper::Roll80, ReceiptPaper::A4};
}

QString receiptPaperName(ReceiptPaper paper)
{
    switch (paper) {
    case ReceiptPaper::Roll58:
        return QStringLiteral("58 mm roll");
    case ReceiptPaper::Roll80:
        return QStringLiteral("80 mm roll");
    case ReceiptPaper::A4:
        return QStringLiteral("A4");
    }
    return QString();
}

ReceiptPaper loadReceiptPaper()
{
    return loadReceiptPaper(backendConfigFilePath());
}

ReceiptPaper loadReceiptPaper(const QString &settingsFilePath)
{
    const QSettings settings(settingsFilePath, QSettings::IniFormat);
    // Spaces around the value and its case do not matter, so " a4 " is read as A4. A missing key
    // gives an empty text, which matches no paper and ends at 80 mm.
    const QString value = settings.value(paperKey).toString().trimmed();
    for (ReceiptPaper paper : receiptPapers()) {
        if (value.compare(settingValue(paper), Qt::CaseInsensitive) == 0)
            return paper;
    }
    return ReceiptPaper::Roll80;
}

void saveReceiptPaper(ReceiptPaper paper)
{
    saveReceiptPaper(paper, backendConfigFilePath());
}

void saveReceiptPaper(ReceiptPaper paper, const QString &settingsFilePath)
{
    QSettings settings(settingsFilePath, QSettings::IniFormat);
    settings.setValue(paperKey, settingValue(paper));
    settings.sync();
}

} // namespace ledgora
