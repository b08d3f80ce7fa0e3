#pragma once

#include "AppExport.h"

#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>

namespace ledgora {

// A long list whose rows open onto controls (figure cards, buttons, a short history), as the
// Customers and Credit sections have. The rows are painted by the section's own delegate from its
// model, so thousands of them cost only the rows on screen; an opened row gets real widgets, its
// detail, made by the section when the row opens and dropped when it closes.
//
// The model is a two-level tree: every top-level row has exactly one child, the detail row. The
// view puts the detail widget on that child and makes the child row as tall as the widget. Which
// rows are open is kept by row id in `expanded`, so a rebuild of the model (a store change)
// reopens the same rows with fresh details.
class LEDGORA_APP_EXPORT ExpandableRowsView : public QTreeView
{
    Q_OBJECT
public:
    using RowId = std::function<QString(int row)>;
    using MakeDetail = std::function<QWidget *(int row)>;

    ExpandableRowsView(QSet<QString> &expanded, QWidget *parent = nullptr);

    // The model, the delegate that paints its top-level rows (the view owns neither), the id of a
    // row, and the maker of a row's detail widget.
    void setRows(QAbstractItemModel *model, QAbstractItemDelegate *rowDelegate, RowId idOf,
                 MakeDetail makeDetail);

    // After the model was given new rows: reopens the rows whose ids are in the expanded set.
    void restoreExpanded();
    // Opens or closes a row, as a click on it does.
    void toggleRow(int row);
    bool isRowOpen(int row) const;
    // The detail widget of an open row, or null.
    QWidget *detailWidget(int row) const;
    // The top-level row with that id, or -1.
    int rowOf(const QString &id) const;
    // The rows open now, in row order.
    const QList<int> &openRows() const { return m_openRowNumbers; }

    // The height a detail row takes: its widget's at the view's width.
    int detailHeight(const QModelIndex &detail) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // A detail asking for another size gets its row resized.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Scrolls an opened row's detail into view, as far as the row itself stays in it.
    void bringIntoView(const QModelIndex &row);
    // Rows of one height while none is open; each its own once one is.
    void openRowsChanged();
    void opened(const QModelIndex &index);
    void closed(const QModelIndex &index);
    // Rows opened, closed or rebuilt: assistive technology is told the list changed.
    void accessibleRowsChanged();

    QSet<QString> &m_expanded;
    QAbstractItemModel *m_model = nullptr;
    QPointer<QAbstractItemDelegate> m_rowDelegate;
    RowId m_idOf;
    MakeDetail m_makeDetail;
    bool m_restoring = false;
    int m_openRows = 0;
    QList<int> m_openRowNumbers;
};

} // namespace ledgora
