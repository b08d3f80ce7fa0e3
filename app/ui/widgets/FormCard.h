#pragma once

#include "AppExport.h"

#include <QFrame>

class QVBoxLayout;

namespace ledgora {

// The card of the account screens: surface at 96 % opacity, a 1-pixel hairline border,
// corner radius 28 and inner spacing 30. Children are stacked top to bottom and stretch to
// the card's width; gaps between them are added by the screen (addSpacing).
class LEDGORA_APP_EXPORT FormCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int radius = 28;
    static constexpr int padding = 30;
    static constexpr qreal fillOpacity = 0.96;

    explicit FormCard(QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }
    void addWidget(QWidget *widget, Qt::Alignment alignment = {});
    void addSpacing(int size);
    void addLayout(QLayout *layout);

    // Paints the card look onto any widget's rectangle (for panels that share it).
    static void paintCard(QPainter *painter,
                          const QRectF &rect,
                          qreal cornerRadius = radius,
                          qreal opacity = fillOpacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

} // namespace ledgora
