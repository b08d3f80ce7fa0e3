/*
 * Lays out a sale's receipt, and a test page, as a sequence of EscPosWriter calls whose collected
 * bytes make one print job. The text rules go into the writer first, and escPosReceiptJob then
 * adds the reset, the optional drawer kick and one or two runs of writeReceipt. Bold, height and
 * alignment are printer state that lasts until changed, so each block that turns one on also turns
 * it back. Nothing is sent from here; the caller gets the bytes.
 */
#include "features/receipts/escpos/ReceiptEscPos.h"

namespace ledgora {

using escpos::EscPosWriter;

namespace {

const QString signatureText = QStringLiteral("Customer signature");

} // namespace

escpos::TextRules receiptTextRules(const ReceiptContent &receipt, int columns, const QString &codePageKey)
{
    escpos::TextRules rules;
    rules.columns = columns;
    rules.codePage = escpos::codePage(codePageKey);
    rules.currencySymbol = receipt.currencySymbol;
    rules.currencyCode = receipt.currencyCode;
    return rules;
}

// Appends to whatever the writer already holds and does not reset the printer, so initialise() has
// to come first. Optional fields that are empty leave out their line. It ends left-aligned, with
// bold and double height off.
void writeReceipt(EscPosWriter &writer, const ReceiptContent &receipt, bool signatureLine)
{
    writer.align(EscPosWriter::Align::centre);
    if (!receipt.businessName.isEmpty())
        writer.bold(true).doubleHeight(true).text(receipt.businessName).doubleHeight(false).bold(false);
    if (!receipt.businessAddress.isEmpty())
        writer.text(receipt.businessAddress);
    if (!receipt.branchName.isEmpty())
        writer.text(receipt.branchName);
    // A branch at the business's own address would otherwise print the same address twice.
    if (!receipt.branchAddress.isEmpty() && receipt.branchAddress != receipt.businessAddress)
        writer.text(receipt.branchAddress);
    if (signatureLine)
        writer.bold(true).text(QStringLiteral("Shop copy")).bold(false);
    writer.align(EscPosWriter::Align::left).rule();

    writer.bold(true)
        .pair(QStringLiteral("Receipt No."), receipt.receiptNo > 0 ? QString::number(receipt.receiptNo) : QStringLiteral("-"))
        .bold(false);
    // A number of 0 or less means none has been given yet: the line above shows "-", and the short
    // sale id identifies the sale instead.
    if (receipt.receiptNo <= 0 && !receipt.saleShortId.isEmpty()) {
        writer.text(QStringLiteral("Receipt number follows when online"));
        writer.pair(QStringLiteral("Sale"), receipt.saleShortId);
    }
    writer.pair(QStringLiteral("Date"), receipt.dateTime);
    writer.pair(QStringLiteral("Cashier"), receipt.cashier);
    if (!receipt.customer.isEmpty())
        writer.pair(QStringLiteral("Customer"), receipt.customer);
    writer.rule();

    for (const ReceiptContent::Line &line : receipt.lines) {
        writer.text(line.name);
        writer.pair(QStringLiteral("  ") + line.quantityTimesPrice, line.total);
    }
    writer.rule();
    // Double height does not widen the characters, so the amount still ends at the right edge.
    writer.bold(true).doubleHeight(true).pair(QStringLiteral("Total"), receipt.total).doubleHeight(false).bold(false);
    // The net total switches the whole returns block: while it is empty, neither returned lines
    // nor a refund are printed, even if they are set.
    if (!receipt.netTotal.isEmpty()) {
        writer.rule();
        writer.bold(true).text(QStringLiteral("Returned")).bold(false);
        for (const ReceiptContent::Line &line : receipt.returnedLines) {
            writer.text(line.name);
            writer.pair(QStringLiteral("  ") + line.quantityTimesPrice, line.total);
        }
        writer.bold(true).pair(QStringLiteral("Net total"), receipt.netTotal).bold(false);
        if (!receipt.refunded.isEmpty())
            writer.pair(QStringLiteral("Refunded"), receipt.refunded);
    }
    writer.pair(QStringLiteral("Payment"), receipt.paymentMethod);
    // Change is printed only together with the cash received.
    if (!receipt.cashReceived.isEmpty()) {
        writer.pair(QStringLiteral("Cash received"), receipt.cashReceived);
        writer.bold(true).pair(QStringLiteral("Change"), receipt.change).bold(false);
    }
    if (!receipt.stillOwed.isEmpty())
        writer.bold(true).pair(QStringLiteral("Still owed"), receipt.stillOwed).bold(false);

    if (signatureLine) {
        // Blank paper above the underscores, for the signature itself.
        writer.feed(3);
        writer.rule(QLatin1Char('_'));
        writer.text(signatureText);
    }
    writer.rule();
    writer.align(EscPosWriter::Align::centre);
    // No number, no barcode. Receipt 1042 is encoded as the four digits "1042", centred by the
    // alignment set above.
    if (receipt.receiptNo > 0)
        writer.barcode128(QByteArray::number(receipt.receiptNo));
    writer.text(QStringLiteral("Thank you"));
    // Set back before the cut, so that what follows in the same job does not start centred.
    writer.align(EscPosWriter::Align::left);
    writer.feed(2).cut();
}

// Both copies are in one byte array, so they travel as one job and no other receipt of the same
// link can come between them.
QByteArray escPosReceiptJob(const ReceiptContent &receipt, const escpos::TextRules &rules, const EscPosReceiptJob &job)
{
    EscPosWriter writer(rules);
    writer.initialise();
    // After the reset, but ahead of all text, so the drawer does not wait for the printing.
    if (job.openDrawer)
        writer.pulse(job.drawerPin);
    writeReceipt(writer, receipt, false);
    if (job.shopCopy) {
        // The shop's copy starts from the same printer state as the first one.
        writer.initialise();
        writeReceipt(writer, receipt, true);
    }
    return writer.bytes();
}

QByteArray escPosTestPage(const escpos::TextRules &rules, const QString &businessName, const QString &printerDescription)
{
    EscPosWriter writer(rules);
    writer.initialise().align(EscPosWriter::Align::centre);
    writer.bold(true).doubleHeight(true).text(QStringLiteral("Test page")).doubleHeight(false).bold(false);
    if (!businessName.trimmed().isEmpty())
        writer.text(businessName);
    writer.align(EscPosWriter::Align::left).rule();
    writer.pair(QStringLiteral("Printer"), printerDescription);
    writer.pair(QStringLiteral("Characters per line"), QString::number(rules.columns));
    writer.pair(QStringLiteral("Code page"), rules.codePage.key);
    // Without a symbol in the rules a dollar sign stands in, so the line still shows an amount.
    const QString symbol = rules.currencySymbol.isEmpty() ? QStringLiteral("$") : rules.currencySymbol;
    writer.pair(QStringLiteral("Currency"), symbol + QStringLiteral("1,234.50"));
    writer.rule();
    // The columns: a ruler of digits as wide as a line.
    QString ruler;
    // Counts 1 to 9, then 0, and starts over: 32 columns end in 2, 48 end in 8. If the digits
    // spill onto a second line, the paper holds fewer columns than are set.
    for (int i = 1; i <= rules.columns; ++i)
        ruler.append(QChar(u'0' + i % 10));
    writer.text(ruler);
    writer.text(QStringLiteral("Characters of this code page:"));
    QByteArray upper;
    // An int, because an unsigned char would wrap from 0xFF to 0 and the loop would never end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        // Bytes to which the table assigns no character are skipped and leave no gap in the row.
        if (!escpos::decodeByte(rules.codePage, uchar(byte)).isNull())
            upper.append(char(byte));
        if (upper.size() == rules.columns) {
            // These bytes are already in the printer's own table, so they bypass text(), which
            // expects a QString to convert and wrap.
            writer.raw(upper + '\n');
            upper.clear();
        }
    }
    // The last, partly filled row: 128 characters at 48 columns give two full rows and 32 left
    // over, while at 32 columns nothing remains.
    if (!upper.isEmpty())
        writer.raw(upper + '\n');
    writer.rule();
    writer.align(EscPosWriter::Align::centre).barcode128(QByteArrayLiteral("1234567890"));
    writer.text(QStringLiteral("1234567890"));
    writer.align(EscPosWriter::Align::left).feed(2).cut();
    return writer.bytes();
}

} // namespace ledgora
