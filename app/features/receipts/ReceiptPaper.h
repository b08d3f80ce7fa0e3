#pragma once

#include "AppExport.h"

#include <QList>
#include <QString>

namespace ledgora {

// The paper a till prints its receipts on.
enum class ReceiptPaper {
    Roll58, // 58 mm roll
    Roll80, // 80 mm roll
    A4,
};

LEDGORA_APP_EXPORT QList<ReceiptPaper> receiptPapers();
// "58 mm roll", "80 mm roll", "A4"
LEDGORA_APP_EXPORT QString receiptPaperName(ReceiptPaper paper);

// The till's paper is a setting of this computer, kept in the user's settings file beside the
// backend settings ("receipt_paper=58mm", "80mm" or "A4"); 80 mm when none or an unknown one is set.
LEDGORA_APP_EXPORT ReceiptPaper loadReceiptPaper();
LEDGORA_APP_EXPORT ReceiptPaper loadReceiptPaper(const QString &settingsFilePath);
LEDGORA_APP_EXPORT void saveReceiptPaper(ReceiptPaper paper);
LEDGORA_APP_EXPORT void saveReceiptPaper(ReceiptPaper paper, const QString &settingsFilePath);

} // namespace ledgora
