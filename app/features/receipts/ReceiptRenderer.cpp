/*
 * Lays a receipt out as a list of blocks and draws them from top to bottom on a PDF or a printer.
 * The content is first turned into blocks, which are measured on a small image to find the length
 * of roll paper, and only then is the page sized and painted. Measuring and drawing share one
 * layout class, so fonts, wrapping and spacing have to stay the same in both. The plain text lines
 * come from the same blocks and so follow the drawn order.
 */
#include "features/receipts/ReceiptRenderer.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace ledgora {

namespace {

// Dots per inch: a roll 80 mm wide comes to about 945 pixels.
constexpr int pdfResolution = 300;
constexpr qreal mmPerInch = 25.4;

// The margin counts on both sides, so a roll of 80 mm with 4 mm margins leaves 72 mm for text.
struct PaperGeometry
{
    qreal widthMm;
    qreal marginMm;
    qreal fontPt;
};

PaperGeometry geometryOf(ReceiptPaper paper)
{
    switch (paper) {
    case ReceiptPaper::Roll58:
        return {58.0, 3.0, 7.0};
    case ReceiptPaper::Roll80:
        return {80.0, 4.0, 8.5};
    case ReceiptPaper::A4:
        return {210.0, 20.0, 10.0};
    }
    // Reached only by a value outside the enumeration; it is treated like the 80 mm roll.
    return {80.0, 4.0, 8.5};
}

// The families are tried in this order, and Qt falls back to other fonts for characters they lack.
QFont receiptFont(qreal pointSize, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// One block of the receipt: a text across the width, or a text at the left with another at the
// right, or a rule.
struct Block
{
    // Text uses `left` and the alignment; Pair uses both texts and the indent and sets its own
    // alignment; Rule uses neither text, though its font still decides its height.
    enum Kind { Text, Pair, Rule } kind = Text;
    QString left;
    QString right;
    Qt::Alignment alignment = Qt::AlignLeft;
    qreal scale = 1.0;
    bool bold = false;
    qreal indent = 0.0; // in font heights
};

// Optional fields are empty when they do not apply, and their lines are then left out. A line
// added here shows up in the drawing and in receiptTextLines alike.
QList<Block> blocksOf(const ReceiptContent &receipt)
{
    QList<Block> blocks;
    // Skips an empty text, so callers need no check; `pair` below does not, and draws its label
    // even without a value.
    const auto centred = [&blocks](const QString &text, qreal scale = 1.0, bool bold = false) {
        if (!text.isEmpty())
            blocks.append(Block{Block::Text, text, {}, Qt::AlignHCenter, scale, bold});
    };
    const auto pair = [&blocks](const QString &left, const QString &right, bool bold = false, qreal scale = 1.0) {
        blocks.append(Block{Block::Pair, left, right, Qt::AlignLeft, scale, bold});
    };
    const auto rule = [&blocks] { blocks.append(Block{Block::Rule}); };

    centred(receipt.businessName, 1.35, true);
    centred(receipt.businessAddress);
    centred(receipt.branchName);
    // A branch at the business's own address would otherwise show the same address twice.
    if (receipt.branchAddress != receipt.businessAddress)
        centred(receipt.branchAddress);
    rule();
    pair(QStringLiteral("Receipt No."), receipt.receiptNo > 0 ? QString::number(receipt.receiptNo) : QStringLiteral("-"),
         true);
    if (receipt.receiptNo <= 0 && !receipt.saleShortId.isEmpty()) {
        // Made on the till before the backend numbered it: the id finds it again later.
        centred(QStringLiteral("Receipt number follows when online"));
        pair(QStringLiteral("Sale"), receipt.saleShortId);
    }
    pair(QStringLiteral("Date"), receipt.dateTime);
    pair(QStringLiteral("Cashier"), receipt.cashier);
    if (!receipt.customer.isEmpty())
        pair(QStringLiteral("Customer"), receipt.customer);
    rule();
    for (const ReceiptContent::Line &line : receipt.lines) {
        blocks.append(Block{Block::Text, line.name, {}, Qt::AlignLeft, 1.0, false});
        // The last value is the indent: quantity and price stand one font height in from the
        // product's name above.
        blocks.append(Block{Block::Pair, line.quantityTimesPrice, line.total, Qt::AlignLeft, 1.0, false, 1.0});
    }
    rule();
    pair(QStringLiteral("Total"), receipt.total, true, 1.2);
    // A net total is the sign that something was returned; without it the whole section is left
    // out, returned lines included.
    if (!receipt.netTotal.isEmpty()) {
        // Items taken back since the sale, then what it comes to without them.
        rule();
        blocks.append(Block{Block::Text, QStringLiteral("Returned"), {}, Qt::AlignLeft, 1.0, true});
        for (const ReceiptContent::Line &line : receipt.returnedLines) {
            blocks.append(Block{Block::Text, line.name, {}, Qt::AlignLeft, 1.0, false});
            blocks.append(Block{Block::Pair, line.quantityTimesPrice, line.total, Qt::AlignLeft, 1.0, false, 1.0});
        }
        pair(QStringLiteral("Net total"), receipt.netTotal, true, 1.2);
        if (!receipt.refunded.isEmpty())
            pair(QStringLiteral("Refunded"), receipt.refunded);
    }
    pair(QStringLiteral("Payment"), receipt.paymentMethod);
    // The change depends on the cash received, not on its own text, so the two lines come and go
    // together.
    if (!receipt.cashReceived.isEmpty()) {
        pair(QStringLiteral("Cash received"), receipt.cashReceived);
        pair(QStringLiteral("Change"), receipt.change, true);
    }
    if (!receipt.stillOwed.isEmpty())
        pair(QStringLiteral("Still owed"), receipt.stillOwed, true);
    rule();
    centred(QStringLiteral("Thank you"));
    return blocks;
}

// Lays the blocks out on a width of `width` device pixels, drawing them when `painter` is set;
// returns the height used. `newPage` is asked for room when a block does not fit below `pageBottom`.
class ReceiptLayout
{
public:
    // The device gives the font metrics their resolution, so sizes in points become that device's
    // pixels. It is not owned and must outlive the layout.
    ReceiptLayout(QPaintDevice *metricsDevice, const PaperGeometry &geometry, qreal left, qreal width)
        : m_device(metricsDevice)
        , m_geometry(geometry)
        , m_left(left)
        , m_width(width)
    {
    }

    // Must reserve what draw() uses for the same block, with the same font, flags and rectangles;
    // if the two differ, blocks overlap or the roll gets the wrong length.
    qreal heightOf(const Block &block) const
    {
        const QFontMetricsF metrics(fontOf(block), m_device);
        // A quarter of the font height is left free below the text, and it is part of the block's
        // height.
        const qreal gap = metrics.height() * 0.25;
        switch (block.kind) {
        case Block::Rule:
            return metrics.height() * 0.8;
        case Block::Text:
            // The rectangle is practically endless downwards, so only the width decides where the
            // text wraps.
            return metrics.boundingRect(QRectF(0, 0, m_width, 1e9), textFlags(block), block.left).height() + gap;
        case Block::Pair: {
            const auto [leftRect, rightRect] = pairRects(block, metrics, 0.0);
            return std::max(leftRect.height(), rightRect.height()) + gap;
        }
        }
        return 0.0;
    }

    void draw(QPainter &painter, const Block &block, qreal y) const
    {
        const QFont font = fontOf(block);
        const QFontMetricsF metrics(font, m_device);
        painter.setFont(font);
        switch (block.kind) {
        case Block::Rule: {
            // At least one pixel wide, so that small type at a low resolution still gets a visible
            // line.
            QPen pen(Qt::black, std::max<qreal>(1.0, metrics.height() * 0.06), Qt::DashLine);
            painter.setPen(pen);
            // Half of the 0.8 font heights that heightOf() reserves for a rule, which puts the
            // line in the middle of its space.
            const qreal middle = y + metrics.height() * 0.4;
            painter.drawLine(QPointF(m_left, middle), QPointF(m_left + m_width, middle));
            break;
        }
        case Block::Text:
            painter.setPen(Qt::black);
            painter.drawText(QRectF(m_left, y, m_width, 1e6), textFlags(block), block.left);
            break;
        case Block::Pair: {
            painter.setPen(Qt::black);
            const auto [leftRect, rightRect] = pairRects(block, metrics, y);
            painter.drawText(leftRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, block.left);
            painter.drawText(rightRect, Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap, block.right);
            break;
        }
        }
    }

private:
    QFont fontOf(const Block &block) const
    {
        return receiptFont(m_geometry.fontPt * block.scale, block.bold);
    }

    static int textFlags(const Block &block)
    {
        return int(block.alignment | Qt::AlignTop | Qt::TextWordWrap);
    }

    // The value at the right keeps its natural width up to 60% of the line; the label wraps in the
    // rest.
    std::pair<QRectF, QRectF> pairRects(const Block &block, const QFontMetricsF &metrics, qreal y) const
    {
        const qreal indent = block.indent * metrics.height();
        const qreal gap = metrics.height() * 0.6;
        // The extra pixel keeps rounding from wrapping a value that just fits. With a line of 850
        // pixels and a font height of 40, a value 200 wide gets 201, the gap takes 24 and the
        // label keeps 625; a value 700 wide is cut back to 510 and wraps.
        const qreal rightWidth = std::min(metrics.horizontalAdvance(block.right) + 1.0, m_width * 0.6);
        // Never below one pixel, so a deep indent cannot give the label a negative width.
        const qreal leftWidth = std::max<qreal>(1.0, m_width - indent - rightWidth - gap);
        const QRectF leftRect = metrics.boundingRect(QRectF(m_left + indent, y, leftWidth, 1e6),
                                                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, block.left);
        const QRectF rightRect = metrics.boundingRect(QRectF(m_left + m_width - rightWidth, y, rightWidth, 1e6),
                                                      Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap, block.right);
        // Only the heights come from the measured text. The widths stay those of the columns, so
        // drawing wraps at the same places as measuring and the value ends at the right margin.
        return {QRectF(m_left + indent, y, leftWidth, leftRect.height()),
                QRectF(m_left + m_width - rightWidth, y, rightWidth, rightRect.height())};
    }

    QPaintDevice *m_device;
    PaperGeometry m_geometry;
    qreal m_left;
    qreal m_width;
};

qreal toPixels(qreal mm, int dpi)
{
    return mm * dpi / mmPerInch;
}

// Sets the page of `device` for the receipt and draws it.
bool render(QPagedPaintDevice &device, int dpi, const ReceiptContent &receipt, ReceiptPaper paper)
{
    const PaperGeometry geometry = geometryOf(paper);
    const QList<Block> blocks = blocksOf(receipt);
    const qreal margin = toPixels(geometry.marginMm, dpi);
    // For the 80 mm roll at 300 dpi: 944.9 pixels less twice 47.2 leaves about 850.
    const qreal width = toPixels(geometry.widthMm, dpi) - 2 * margin;

    // Measured on an image of the same resolution before the page size is fixed.
    QImage measure(1, 1, QImage::Format_RGB32);
    // QImage takes dots per metre: 300 dpi is 11811. Without this the image would keep its default
    // resolution and the text would be measured at the wrong size.
    measure.setDotsPerMeterX(qRound(dpi / 0.0254));
    measure.setDotsPerMeterY(qRound(dpi / 0.0254));
    const ReceiptLayout measuring(&measure, geometry, margin, width);
    qreal height = 0.0;
    for (const Block &block : blocks)
        height += measuring.heightOf(block);

    if (paper == ReceiptPaper::A4) {
        device.setPageSize(QPageSize(QPageSize::A4));
    } else {
        // Blocks 1200 pixels high at 300 dpi with margins of 47.2 give 109.6 mm. The added
        // millimetre absorbs rounding, which could otherwise push the last block to a second page.
        const qreal heightMm = (height + 2 * margin) * mmPerInch / dpi + 1.0;
        device.setPageSize(QPageSize(QSizeF(geometry.widthMm, heightMm), QPageSize::Millimeter,
                                     QStringLiteral("Receipt"), QPageSize::ExactMatch));
    }
    // The layout adds the margins itself through its left edge and the starting `y`; margins on
    // the device would count twice.
    device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);

    QPainter painter;
    // The page size has to be set by now, as the first page starts here. This fails when the file
    // or printer cannot be opened.
    if (!painter.begin(&device))
        return false;
    const ReceiptLayout layout(&device, geometry, margin, width);
    // Read back from the device instead of taken from the size asked for, so page breaks follow
    // the page it really has.
    const qreal pageBottom = toPixels(device.pageLayout().fullRect(QPageLayout::Millimeter).height(), dpi) - margin;
    qreal y = margin;
    for (const Block &block : blocks) {
        const qreal blockHeight = layout.heightOf(block);
        // The second condition keeps a block taller than a page from starting page after page: at
        // the top it is drawn even if it does not fit.
        if (y + blockHeight > pageBottom && y > margin) {
            device.newPage();
            y = margin;
        }
        layout.draw(painter, block, y);
        y += blockHeight;
    }
    return painter.end();
}

} // namespace

bool writeReceiptPdf(const QString &filePath, const ReceiptContent &receipt, ReceiptPaper paper)
{
    QPdfWriter writer(filePath);
    // Must match the resolution passed to render(), which converts millimetres to pixels with it.
    writer.setResolution(pdfResolution);
    writer.setCreator(QStringLiteral("Ledgora Business"));
    writer.setTitle(receipt.receiptNo > 0 ? QStringLiteral("Receipt No. ") + QString::number(receipt.receiptNo)
                                          : QStringLiteral("Receipt"));
    return render(writer, pdfResolution, receipt, paper);
}

bool printReceipt(QPrinter &printer, const ReceiptContent &receipt, ReceiptPaper paper)
{
    // Puts the origin at the corner of the paper instead of the printable area, so that only the
    // receipt's own margins apply.
    printer.setFullPage(true);
    return render(printer, printer.resolution(), receipt, paper);
}

// A pair becomes one line with a blank between, such as "Total 12.50"; rules carry no text and are
// left out.
QStringList receiptTextLines(const ReceiptContent &receipt)
{
    QStringList lines;
    for (const Block &block : blocksOf(receipt)) {
        if (block.kind == Block::Text)
            lines.append(block.left);
        else if (block.kind == Block::Pair)
            lines.append(block.left + QLatin1Char(' ') + block.right);
    }
    return lines;
}

} // namespace ledgora
