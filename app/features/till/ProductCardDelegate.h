#pragma once

#include "AppExport.h"

#include <QStyledItemDelegate>

#include <functional>

namespace ledgora {

// Paints one till card (picture, name, price and stock, the "Qty" row with minus, quantity and
// plus) and turns clicks into the card's actions. Cards are at most maxCardWidth wide and exactly
// cardHeight high, with cardSpacing between them both ways; the view tells the delegate the width
// that fills its rows.
class LEDGORA_APP_EXPORT ProductCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int maxCardWidth = 250;
    static constexpr int cardHeight = 112;
    static constexpr int cardSpacing = 10;
    static constexpr int pictureSize = 34;

    using MoneyFormatter = std::function<QString(double)>;

    explicit ProductCardDelegate(MoneyFormatter money, QObject *parent = nullptr);

    // The card width for a view of the given inner width: as many columns as fit cards of at most
    // maxCardWidth, sharing the width evenly.
    static int cardWidthFor(int viewWidth);
    void setCardWidth(int width) { m_cardWidth = width; }
    int cardWidth() const { return m_cardWidth; }

    // The card inside the view's cell: the cell carries half the spacing on every side.
    static QRect cardIn(const QRect &cell);
    // Where the buttons sit inside a card's rectangle.
    static QRect minusRect(const QRect &card);
    static QRect plusRect(const QRect &card);
    static QRect quantityRect(const QRect &card);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void cardClicked(const QModelIndex &index);
    void plusClicked(const QModelIndex &index);
    void minusClicked(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event,
                     QAbstractItemModel *model,
                     const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    MoneyFormatter m_money;
    int m_cardWidth = maxCardWidth;
};

} // namespace ledgora
