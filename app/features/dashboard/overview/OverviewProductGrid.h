#pragma once

#include "core/models/Records.h"
#include "AppExport.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace ledgora {

// The overview's tiles: at most a screenful of products, drawn by this one widget rather than a
// widget per tile, so that typing in the search rebuilds nothing but a short vector. The grid
// does not scroll; its height follows its width (2 to 5 columns, 72-high tiles, 8 apart).
class LEDGORA_APP_EXPORT OverviewProductGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tileHeight = 72;
    static constexpr int spacing = 8;
    static constexpr int pictureSize = 34;

    using MoneyFormatter = std::function<QString(double)>;

    explicit OverviewProductGrid(MoneyFormatter money, QWidget *parent = nullptr);

    void setProducts(std::vector<Product> products);
    const std::vector<Product> &products() const { return m_products; }
    // 5 columns from 900, 4 from 690, 3 from 500, else 2.
    static int columnsFor(int width);
    QRect tileRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void productActivated(const QString &productId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int tileAt(const QPoint &pos) const;

    MoneyFormatter m_money;
    std::vector<Product> m_products;
    int m_pressed = -1;
    int m_hovered = -1;
    int m_columns = 2;
};

} // namespace ledgora
