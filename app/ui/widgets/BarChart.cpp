#include "ui/widgets/BarChart.h"

#include "ui/theme/AppTheme.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace ledgora {

namespace {

constexpr qreal titleHeight = 30;
constexpr qreal padding = 14;
constexpr qreal axisLabelHeight = 20;  // under standing bars
constexpr qreal rowLabelShare = 0.34;  // of the width, beside lying bars
constexpr qreal valueTextWidth = 96;   // after lying bars

} // namespace

BarChart::BarChart(const QString &title, Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_orientation(orientation)
    , m_emptyText(QStringLiteral("No sales in this period."))
{
    setAccessibleName(title);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void BarChart::setBars(QList<Bar> bars)
{
    m_bars = std::move(bars);
    m_hover = -1;
    // What a screen reader reads: every bar with its value.
    QStringList parts;
    for (const Bar &bar : std::as_const(m_bars))
        parts << (bar.detail.isEmpty() ? bar.label : bar.detail) + QStringLiteral(": ") + bar.valueText;
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
    update();
}

void BarChart::setEmptyText(const QString &text)
{
    m_emptyText = text;
    update();
}

QSize BarChart::sizeHint() const
{
    return {520, 250};
}

QSize BarChart::minimumSizeHint() const
{
    return {280, 220};
}

QRectF BarChart::plotRect() const
{
    QRectF area = QRectF(rect()).adjusted(padding, padding + titleHeight, -padding, -padding);
    if (m_orientation == Orientation::Vertical)
        area.setBottom(area.bottom() - axisLabelHeight);
    else
        area.adjust(area.width() * rowLabelShare, 0, -valueTextWidth, 0);
    return area;
}

double BarChart::maxValue() const
{
    double top = 0.0;
    for (const Bar &bar : m_bars)
        top = std::max(top, bar.value);
    return top;
}

QRectF BarChart::barRect(int index) const
{
    if (index < 0 || index >= m_bars.size())
        return {};
    const QRectF plot = plotRect();
    const double top = maxValue();
    const double share = top > 0.0 ? std::max(0.0, m_bars[index].value) / top : 0.0;
    const qreal n = qreal(m_bars.size());
    if (m_orientation == Orientation::Vertical) {
        const qreal slot = plot.width() / n;
        const qreal width = std::max<qreal>(2.0, slot * 0.7);
        const qreal height = std::max<qreal>(share > 0 ? 2.0 : 0.0, plot.height() * share);
        return {plot.left() + slot * index + (slot - width) / 2, plot.bottom() - height, width, height};
    }
    const qreal slot = std::min<qreal>(plot.height() / n, 30.0);
    const qreal height = std::max<qreal>(6.0, slot * 0.62);
    const qreal width = std::max<qreal>(share > 0 ? 2.0 : 0.0, plot.width() * share);
    return {plot.left(), plot.top() + slot * index + (slot - height) / 2, width, height};
}

int BarChart::barAt(const QPointF &point) const
{
    const QRectF plot = plotRect();
    const qreal n = qreal(m_bars.size());
    if (m_bars.isEmpty())
        return -1;
    // The whole slot of a bar answers, so that a low bar is easy to point at.
    if (m_orientation == Orientation::Vertical) {
        if (point.y() < plot.top() || point.y() > plot.bottom() + axisLabelHeight || point.x() < plot.left()
            || point.x() >= plot.right())
            return -1;
        return std::clamp(int((point.x() - plot.left()) / (plot.width() / n)), 0, int(n) - 1);
    }
    const qreal slot = std::min<qreal>(plot.height() / n, 30.0);
    if (point.y() < plot.top() || point.y() >= plot.top() + slot * n || point.x() < padding
        || point.x() > width() - padding)
        return -1;
    return std::clamp(int((point.y() - plot.top()) / slot), 0, int(n) - 1);
}

QString BarChart::toolTipAt(const QPointF &point) const
{
    const int index = barAt(point);
    if (index < 0)
        return QString();
    const Bar &bar = m_bars[index];
    QString text = (bar.detail.isEmpty() ? bar.label : bar.detail) + QLatin1Char('\n') + bar.valueText;
    if (!bar.extra.isEmpty())
        text += QLatin1Char('\n') + bar.extra;
    return text;
}

bool BarChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this, barRect(barAt(help->pos())).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

void BarChart::mouseMoveEvent(QMouseEvent *event)
{
    setHover(barAt(event->position()));
    QWidget::mouseMoveEvent(event);
}

void BarChart::leaveEvent(QEvent *event)
{
    setHover(-1);
    QWidget::leaveEvent(event);
}

void BarChart::setHover(int index)
{
    if (index == m_hover)
        return;
    m_hover = index;
    update();
}

void BarChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(AppTheme::color(AppTheme::onSurface));
    painter.setFont(AppTheme::font(14, 800));
    painter.drawText(QRectF(padding, padding, width() - 2 * padding, titleHeight - 6),
                     Qt::AlignLeft | Qt::AlignTop, m_title);

    const QRectF plot = plotRect();
    const double top = maxValue();
    const QFont small = AppTheme::font(11);
    const QFontMetricsF metrics(small);
    painter.setFont(small);

    if (m_bars.isEmpty() || top <= 0.0) {
        painter.setPen(AppTheme::color(AppTheme::mutedText));
        painter.setFont(AppTheme::font(12.5));
        painter.drawText(QRectF(rect()).adjusted(padding, padding + titleHeight, -padding, -padding),
                         Qt::AlignCenter, m_emptyText);
        if (m_bars.isEmpty() || m_orientation == Orientation::Horizontal)
            return;
    }

    const QColor bar = AppTheme::color(AppTheme::gold);
    const QColor lit = AppTheme::color(AppTheme::lightGold);
    if (m_orientation == Orientation::Vertical) {
        // The base line and a faint line at the top value, with the top value's text.
        painter.setPen(QPen(AppTheme::color(AppTheme::hairline), 1));
        painter.drawLine(QPointF(plot.left(), plot.bottom() + 0.5), QPointF(plot.right(), plot.bottom() + 0.5));
        if (top > 0.0) {
            painter.drawLine(QPointF(plot.left(), plot.top() + 0.5), QPointF(plot.right(), plot.top() + 0.5));
            int peak = 0;
            for (int i = 1; i < m_bars.size(); ++i) {
                if (m_bars[i].value > m_bars[peak].value)
                    peak = i;
            }
            painter.setPen(AppTheme::color(AppTheme::mutedText));
            painter.drawText(QRectF(plot.left(), plot.top() - 18, plot.width(), 16), Qt::AlignRight | Qt::AlignBottom,
                             m_bars[peak].valueText);
        }
        // Labels under the bars, as many as fit without touching.
        qreal widest = 0;
        for (const Bar &b : std::as_const(m_bars))
            widest = std::max(widest, metrics.horizontalAdvance(b.label));
        const qreal slot = plot.width() / m_bars.size();
        const int every = std::max(1, int(std::ceil((widest + 6) / std::max<qreal>(slot, 1))));
        for (int i = 0; i < m_bars.size(); ++i) {
            const QRectF r = barRect(i);
            if (r.height() > 0) {
                QPainterPath path;
                path.addRoundedRect(r, 3, 3);
                painter.fillPath(path, i == m_hover ? lit : bar);
            }
            const bool lastShown = i == m_bars.size() - 1 && (m_bars.size() - 1) % every != 0;
            if (i % every == 0 || i == m_hover || lastShown) {
                if (lastShown && (i % every) * slot < widest)
                    continue;
                painter.setPen(AppTheme::color(i == m_hover ? AppTheme::brightText : AppTheme::mutedText));
                painter.drawText(QRectF(plot.left() + slot * i + slot / 2 - 40, plot.bottom() + 3, 80, axisLabelHeight - 3),
                                 Qt::AlignHCenter | Qt::AlignTop, m_bars[i].label);
            }
        }
        return;
    }

    const qreal labelLeft = padding;
    const qreal labelWidth = plot.left() - padding - 8;
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRectF r = barRect(i);
        painter.setPen(AppTheme::color(i == m_hover ? AppTheme::brightText : AppTheme::mutedText));
        painter.drawText(QRectF(labelLeft, r.top() - 4, labelWidth, r.height() + 8), Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(m_bars[i].label, Qt::ElideRight, labelWidth));
        QPainterPath path;
        path.addRoundedRect(r, 3, 3);
        painter.fillPath(path, i == m_hover ? lit : bar);
        painter.setPen(AppTheme::color(AppTheme::brightText));
        painter.drawText(QRectF(r.right() + 6, r.top() - 4, valueTextWidth, r.height() + 8),
                         Qt::AlignLeft | Qt::AlignVCenter, m_bars[i].valueText);
    }
}

} // namespace ledgora
