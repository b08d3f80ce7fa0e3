#include "features/till/ProductCardDelegate.h"

#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/till/SalesProductModel.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ledgora {

namespace {

constexpr int padding = 12;
constexpr int buttonSize = 30;
constexpr int quantityBoxWidth = 40;

void paintRoundButton(QPainter &painter, const QRect &rect, const QString &glyph, bool enabled)
{
    painter.save();
    painter.setPen(QPen(AppTheme::color(AppTheme::hairline), 1));
    painter.setBrush(AppTheme::color(AppTheme::surface));
    painter.drawEllipse(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor color = enabled ? AppTheme::color(AppTheme::lightGold) : AppTheme::color(AppTheme::hintText, 0.6);
    painter.setFont(MaterialIcons::font(18));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyph);
    painter.restore();
}

} // namespace

ProductCardDelegate::ProductCardDelegate(MoneyFormatter money, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_money(std::move(money))
{
}

int ProductCardDelegate::cardWidthFor(int viewWidth)
{
    // Every card carries half the spacing on each side inside the view.
    const int slot = maxCardWidth + cardSpacing;
    const int usable = qMax(1, viewWidth);
    const int columns = qMax(1, int(std::ceil(double(usable) / slot)));
    return qMax(120, usable / columns - cardSpacing);
}

QRect ProductCardDelegate::cardIn(const QRect &cell)
{
    const int half = cardSpacing / 2;
    return cell.adjusted(half, half, -half, -half);
}

QRect ProductCardDelegate::plusRect(const QRect &card)
{
    return QRect(card.right() - padding - buttonSize + 1, card.bottom() - padding - buttonSize + 1,
                 buttonSize, buttonSize);
}

QRect ProductCardDelegate::quantityRect(const QRect &card)
{
    const QRect plus = plusRect(card);
    return QRect(plus.left() - 4 - quantityBoxWidth, plus.top(), quantityBoxWidth, buttonSize);
}

QRect ProductCardDelegate::minusRect(const QRect &card)
{
    const QRect box = quantityRect(card);
    return QRect(box.left() - 4 - buttonSize, box.top(), buttonSize, buttonSize);
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(m_cardWidth + cardSpacing, cardHeight + cardSpacing);
}

void ProductCardDelegate::paint(QPainter *painter,
                                const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QRect card = cardIn(option.rect);
    const int inCart = index.data(SalesProductModel::CartQuantityRole).toInt();
    const int stock = index.data(SalesProductModel::StockRole).toInt();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter->fillPath(outline, AppTheme::color(AppTheme::raisedTile));
    painter->setPen(QPen(inCart > 0 ? AppTheme::color(AppTheme::gold) : AppTheme::color(AppTheme::hairline),
                         inCart > 0 ? 1.5 : 1.0));
    painter->drawPath(outline);

    const QRect picture(card.left() + padding, card.top() + padding, pictureSize, pictureSize);
    const QString photo = index.data(SalesProductModel::PhotoUrlRole).toString();
    paintProductImage(*painter, picture, photo.isEmpty() ? std::nullopt : std::optional(photo));

    const int textLeft = picture.right() + 11;
    const int textWidth = card.right() - padding - textLeft;
    QFont nameFont = AppTheme::font(14, 800);
    painter->setFont(nameFont);
    painter->setPen(AppTheme::color(AppTheme::onSurface));
    const QFontMetrics nameMetrics(nameFont);
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    painter->drawText(QRect(textLeft, picture.top() - 1, textWidth, nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, name);

    const QFont detailFont = AppTheme::font(12, 600);
    painter->setFont(detailFont);
    painter->setPen(AppTheme::color(AppTheme::lightGold));
    const QFontMetrics detailMetrics(detailFont);
    const QString detail = m_money(index.data(SalesProductModel::PriceRole).toDouble())
        + QStringLiteral(" • Stock ") + QString::number(stock);
    painter->drawText(QRect(textLeft, picture.top() + nameMetrics.height(), textWidth, detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(detail, Qt::ElideRight, textWidth));

    const QRect minus = minusRect(card);
    const QRect plus = plusRect(card);
    const QRect box = quantityRect(card);
    painter->setFont(AppTheme::font(12, 600));
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    painter->drawText(QRect(card.left() + padding, minus.top(), 40, buttonSize), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Qty"));
    paintRoundButton(*painter, minus, QStringLiteral("remove"), inCart > 0);
    paintRoundButton(*painter, plus, QStringLiteral("add"), inCart < stock);
    painter->setPen(QPen(AppTheme::color(AppTheme::hairline), 1));
    painter->setBrush(AppTheme::color(AppTheme::pageBackground));
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->setFont(AppTheme::font(14, 800));
    painter->setPen(AppTheme::color(AppTheme::onSurface));
    painter->drawText(box, Qt::AlignCenter, QString::number(inCart));
    painter->restore();
}

bool ProductCardDelegate::editorEvent(QEvent *event,
                                      QAbstractItemModel *,
                                      const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QRect card = cardIn(option.rect);
    if (mouse->button() != Qt::LeftButton || !card.contains(mouse->position().toPoint()))
        return false;
    const QPoint at = mouse->position().toPoint();
    const int inCart = index.data(SalesProductModel::CartQuantityRole).toInt();
    const int stock = index.data(SalesProductModel::StockRole).toInt();
    // A disabled button still covers its spot: a tap there does nothing rather than fall through
    // to the card and add a unit the user did not ask for.
    if (minusRect(card).contains(at)) {
        if (inCart > 0)
            Q_EMIT minusClicked(index);
        return true;
    }
    if (plusRect(card).contains(at)) {
        if (inCart < stock)
            Q_EMIT plusClicked(index);
        return true;
    }
    Q_EMIT cardClicked(index);
    return true;
}

} // namespace ledgora
