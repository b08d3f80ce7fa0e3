#pragma once

#include "features/receipts/ReceiptContent.h"
#include "features/receipts/ReceiptPaper.h"
#include "AppExport.h"

class QPagedPaintDevice;
class QPrinter;

namespace ledgora {

// Draws a receipt on its paper. Roll paper gets one page as long as the receipt; A4 continues on
// further pages when the lines do not fit. Long names wrap; every currency symbol of the list is
// drawn through the system's font fallback and stays text in a PDF (it can be searched and copied).

// Saves the receipt as a PDF at `filePath`; false when the file cannot be written.
LEDGORA_APP_EXPORT bool writeReceiptPdf(const QString &filePath, const ReceiptContent &receipt, ReceiptPaper paper);

// Prints on `printer`, with the page size and margins of `paper`; false when the printer cannot
// start.
LEDGORA_APP_EXPORT bool printReceipt(QPrinter &printer, const ReceiptContent &receipt, ReceiptPaper paper);

// The receipt's lines of text in reading order, as they are drawn (for the printing dialog's
// preview and for tests).
LEDGORA_APP_EXPORT QStringList receiptTextLines(const ReceiptContent &receipt);

} // namespace ledgora
