#pragma once

#include "features/receipts/ReceiptContent.h"
#include "features/receipts/escpos/EscPosWriter.h"
#include "AppExport.h"

#include <QByteArray>

namespace ledgora {

// A sale's receipt as ESC/POS for a thermal printer: the same texts as the printed page, the
// business name and the total bold and double height, columns fitted to the paper, the receipt
// number as text and as a CODE128 barcode, then feed and cut.
struct EscPosReceiptJob
{
    bool openDrawer = false;     // a cash sale: the drawer kick goes first, so the drawer opens at once
    int drawerPin = 2;
    bool shopCopy = false;       // a credit sale: a second copy with the customer's signature line
};

// The rules for this receipt's texts on a printer of `columns` and `codePageKey`.
LEDGORA_APP_EXPORT escpos::TextRules receiptTextRules(const ReceiptContent &receipt, int columns,
                                                      const QString &codePageKey);

// One copy of the receipt; `signatureLine` adds the lines the customer signs on.
LEDGORA_APP_EXPORT void writeReceipt(escpos::EscPosWriter &writer, const ReceiptContent &receipt, bool signatureLine);

// The whole job for a sale: the kick when asked, the receipt, and the shop's copy when asked.
LEDGORA_APP_EXPORT QByteArray escPosReceiptJob(const ReceiptContent &receipt, const escpos::TextRules &rules,
                                               const EscPosReceiptJob &job);

// "Print test page": the settings in use, every character of the code page above ASCII, the
// currency as it will print, a barcode and the cut.
LEDGORA_APP_EXPORT QByteArray escPosTestPage(const escpos::TextRules &rules, const QString &businessName,
                                             const QString &printerDescription);

} // namespace ledgora
