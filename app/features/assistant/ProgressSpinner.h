#pragma once

#include "AppExport.h"

#include <QColor>
#include <QWidget>

class QTimer;

namespace ledgora {

// A small turning arc that says "working"; it turns only while it is visible.
class LEDGORA_APP_EXPORT ProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressSpinner(int size, const QColor &color, qreal strokeWidth = 2.4,
                             QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(m_size, m_size); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    QColor m_color;
    qreal m_stroke;
    int m_angle = 0;
    QTimer *m_timer;
};

} // namespace ledgora
