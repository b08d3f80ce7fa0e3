#include "features/dashboard/overview/OverviewProductGrid.h"

#include "features/dashboard/blocks/DashboardBlocks.h"
#include "ui/theme/AppTheme.h"

#include <QMouseEvent>
#include <QPainter>

namespace ledgora {

namespace {
constexpr qreal tileRadius = 12;
constexpr int tilePadding = 8;
} // namespace

OverviewProductGrid::OverviewProductGrid(MoneyFormatter money, QWidget *parent)
    : QWidget(parent)
    , m_money(std::move(money))
{
    setObjectName(QStringLiteral("overviewProductGrid"));
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void OverviewProductGrid::setProducts(std::vector<Product> products)
{
    m_products = std::move(products);
    m_pressed = -1;
    m_hovered = -1;
    updateGeometry();
    update();
}

int OverviewProductGrid::columnsFor(int width)
{
    if (width >= 900)
        return 5;
    if (width >= 690)
        return 4;
    if (width >= 500)
        return 3;
    return 2;
}

int OverviewProductGrid::heightForWidth(int width) const
{
    const int count = int(m_products.size());
    if (count == 0)
        return 0;
    const int columns = columnsFor(width);
    const int rows = (count + columns - 1) / columns;
    return rows * tileHeight + (rows - 1) * spacing;
}

QSize OverviewProductGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

QSize OverviewProductGrid::minimumSizeHint() const
{
    return {0, heightForWidth(width() > 0 ? width() : 600)};
}

void OverviewProductGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int columns = columnsFor(width());
    if (columns != m_columns) {
        m_columns = columns;
        updateGeometry(); // a different number of rows
    }
}

QRect OverviewProductGrid::tileRect(int index) const
{
    const int columns = columnsFor(width());
    const int tileWidth = (width() - (columns - 1) * spacing) / columns;
    const int row = index / columns;
    const int column = index % columns;
    return {column * (tileWidth + spacing), row * (tileHeight + spacing), tileWidth, tileHeight};
}

int OverviewProductGrid::tileAt(const QPoint &pos) const
{
    for (int i = 0; i < int(m_products.size()); ++i) {
        if (tileRect(i).contains(pos))
            return i;
    }
    return -1;
}

void OverviewProductGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont nameFont = AppTheme::font(12, 800);
    const QFont stockFont = AppTheme::font(10.5);
    const QFont supplierFont = AppTheme::font(9.5);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics stockMetrics(stockFont);
    const QFontMetrics supplierMetrics(supplierFont);

    for (int i = 0; i < int(m_products.size()); ++i) {
        const Product &product = m_products[size_t(i)];
        const QRect tile = tileRect(i);
        painter.setPen(QPen(QColor(AppTheme::hairline), 1));
        QColor fill(AppTheme::raisedTile);
        if (i == m_pressed)
            fill = fill.lighter(125);
        else if (i == m_hovered)
            fill = fill.lighter(112);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), tileRadius, tileRadius);

        const QRect inner = tile.adjusted(tilePadding, tilePadding, -tilePadding, -tilePadding);
        const QRect picture(inner.left(),
                            inner.top() + (inner.height() - pictureSize) / 2,
                            pictureSize,
                            pictureSize);
        paintProductImage(painter, picture, product.photo_url);

        const int textLeft = picture.right() + 1 + 8;
        const int textWidth = std::max(0, inner.right() + 1 - textLeft);
        const int block = nameMetrics.height() + stockMetrics.height() + supplierMetrics.height();
        int top = inner.top() + (inner.height() - block) / 2;

        painter.setFont(nameFont);
        painter.setPen(QColor(AppTheme::onSurface));
        painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(product.name, Qt::ElideRight, textWidth));
        top += nameMetrics.height();

        const QString stock = QStringLiteral("Stock ") + QString::number(product.quantity)
                              + QStringLiteral(" • ") + m_money(product.selling_price);
        painter.setFont(stockFont);
        painter.setPen(QColor(AppTheme::lightGold));
        painter.drawText(QRect(textLeft, top, textWidth, stockMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         stockMetrics.elidedText(stock, Qt::ElideRight, textWidth));
        top += stockMetrics.height();

        painter.setFont(supplierFont);
        painter.setPen(QColor(AppTheme::mutedText));
        painter.drawText(QRect(textLeft, top, textWidth, supplierMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         supplierMetrics.elidedText(product.supplier_name, Qt::ElideRight, textWidth));
    }
}

void OverviewProductGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = tileAt(event->position().toPoint());
    update();
}

void OverviewProductGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    if (pressed >= 0 && pressed == tileAt(event->position().toPoint()))
        Q_EMIT productActivated(m_products[size_t(pressed)].id); // may rebuild this grid
}

void OverviewProductGrid::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = tileAt(event->position().toPoint());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        setCursor(hovered >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void OverviewProductGrid::leaveEvent(QEvent *event)
{
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

} // namespace ledgora
