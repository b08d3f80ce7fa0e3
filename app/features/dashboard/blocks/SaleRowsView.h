#pragma once

#include "AppExport.h"

#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace ledgora {

class SaleRowsModel;

// Paints a sale's row (title, subtitle, for History the cost and profit, and the arrow at the
// right) and, opened, its lines compactly below it.
class LEDGORA_APP_EXPORT SaleRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int saleRowHeight = 66;
    static constexpr int lineRowHeight = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The list of sales in History and Reports: a row opens or closes with a click, and which rows
// are open is kept by sale id in `expanded`, so a rebuild of the list (a new period, a store
// change) reopens the same sales.
class LEDGORA_APP_EXPORT SaleRowsView : public QTreeView
{
    Q_OBJECT
public:
    SaleRowsView(QSet<QString> &expanded, QWidget *parent = nullptr);

    void setSaleModel(SaleRowsModel *model);
    // After the model was given new rows: reopens the rows whose ids are in the expanded set.
    void restoreExpanded();
    // Opens or closes a sale's row, as a click on it does.
    void toggleRow(int row);

Q_SIGNALS:
    // "Print receipt" under an opened sale was clicked.
    void receiptRequested(const QString &saleId);
    // "Return items" under an opened sale was clicked.
    void returnRequested(const QString &saleId);

private:
    void remember(const QModelIndex &index, bool open);

    QSet<QString> &m_expanded;
    SaleRowsModel *m_model = nullptr;
    bool m_restoring = false;
};

} // namespace ledgora
