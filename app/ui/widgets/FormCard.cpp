#include "ui/widgets/FormCard.h"

#include "ui/theme/AppTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ledgora {

FormCard::FormCard(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("formCard"));
    setFrameShape(QFrame::NoFrame);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(0);
}

void FormCard::addWidget(QWidget *widget, Qt::Alignment alignment)
{
    m_layout->addWidget(widget, 0, alignment);
}

void FormCard::addSpacing(int size)
{
    m_layout->addSpacing(size);
}

void FormCard::addLayout(QLayout *layout)
{
    m_layout->addLayout(layout);
}

void FormCard::paintCard(QPainter *painter, const QRectF &rect, qreal cornerRadius, qreal opacity)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 1-pixel border sits on the pixel grid: inset by half its width.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);
    painter->fillPath(path, AppTheme::color(AppTheme::surface, opacity));
    painter->setPen(QPen(QColor(AppTheme::hairline), 1.0));
    painter->drawPath(path);
    painter->restore();
}

void FormCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCard(&p, QRectF(rect()));
}

} // namespace ledgora
