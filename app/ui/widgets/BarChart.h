#pragma once

#include "AppExport.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace ledgora {

// A bar chart drawn with QPainter in the theme's colours: a title, then one bar per value, either
// standing (a time series: the labels under the bars, thinned out when they would collide) or
// lying (a ranking: the label at the left, the value's text after the bar). Hovering a bar lights
// it and shows its tooltip (the label, the value's text and the detail line).
class LEDGORA_APP_EXPORT BarChart : public QWidget
{
    Q_OBJECT
public:
    enum class Orientation { Vertical, Horizontal };

    struct Bar
    {
        QString label;     // under or beside the bar: "12", "14h", "Rice"
        double value = 0.0;
        QString valueText; // the value as the user reads it: "₦1,250"
        QString detail;    // the tooltip's first line when set (a full date, say), else the label
        QString extra;     // the tooltip's last line: "3 sales"
    };

    BarChart(const QString &title, Orientation orientation, QWidget *parent = nullptr);

    void setBars(QList<Bar> bars);
    const QList<Bar> &bars() const { return m_bars; }
    void setEmptyText(const QString &text);
    QString title() const { return m_title; }

    // The bar drawn at a point of the widget, -1 when none; and the tooltip shown there.
    int barAt(const QPointF &point) const;
    QString toolTipAt(const QPointF &point) const;
    QRectF barRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF plotRect() const;
    double maxValue() const;
    void setHover(int index);

    QString m_title;
    Orientation m_orientation;
    QList<Bar> m_bars;
    QString m_emptyText;
    int m_hover = -1;
};

} // namespace ledgora
