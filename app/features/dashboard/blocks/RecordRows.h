#pragma once

// A long list of plain records (products, stock receipts, expenses, audit entries, suppliers with
// their products): each row a picture or icon at the left, a title, a subtitle of one or two lines,
// an optional bold figure and an optional menu button at the right. A row may open onto child rows
// (a supplier onto its products). Rows are made on demand from the section's own records, so a list
// of 20,000 costs only the rows on screen.

#include "AppExport.h"
#include "ui/theme/AppTheme.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <optional>

namespace ledgora {

// One row as the list paints it.
struct RecordRow
{
    QString title;
    QString subtitle;              // a line break starts its second line
    QString trailing;              // bold, at the right
    QRgb trailingColor = AppTheme::onSurface;
    QString icon;                  // a Material icon at the left; empty: none
    QRgb iconColor = AppTheme::lightGold;
    bool iconInCircle = false;     // the icon on a round avatar
    bool picture = false;          // the product picture (photo, else its placeholder) at the left
    std::optional<QString> photo;
    bool menu = false;             // a menu button at the right
    QString toolTip;               // the full texts, when they may be cut
};

class LEDGORA_APP_EXPORT RecordRowsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
        TrailingRole,
    };
    using RowAt = std::function<RecordRow(int row)>;
    using ChildCount = std::function<int(int row)>;
    using ChildAt = std::function<RecordRow(int row, int child)>;

    explicit RecordRowsModel(QObject *parent = nullptr);

    // Replaces the list: `count` top-level rows made by rowAt, each opening onto childCount(row)
    // rows made by childAt (none without them).
    void setRows(int count, RowAt rowAt, ChildCount childCount = {}, ChildAt childAt = {});
    int topCount() const { return m_count; }
    // The row at an index (a child's too).
    RecordRow row(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    int m_count = 0;
    RowAt m_rowAt;
    ChildCount m_childCount;
    ChildAt m_childAt;
};

// Paints the rows; heights are fixed per level so that the view never measures 20,000 texts.
class LEDGORA_APP_EXPORT RecordRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    struct Sizes
    {
        int rowHeight = 68;
        int childHeight = 50;
        int picture = 42;       // a top-level row's picture
        int childPicture = 30;  // a child row's picture
    };
    static constexpr int menuWidth = 44;

    RecordRowDelegate(Sizes sizes, QObject *parent = nullptr);
    const Sizes &sizes() const { return m_sizes; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    Sizes m_sizes;
};

// The list. A click on a row that has children opens or closes it (the open rows are kept by id
// across rebuilds); a click on a row's menu button asks the section for its menu.
class LEDGORA_APP_EXPORT RecordRowsView : public QTreeView
{
    Q_OBJECT
public:
    using RowId = std::function<QString(int row)>;

    explicit RecordRowsView(RecordRowDelegate::Sizes sizes = {}, QWidget *parent = nullptr);

    RecordRowsModel *rowsModel() const { return m_model; }
    // Replaces the rows (see RecordRowsModel::setRows); open rows stay open when rowId names them.
    void setRows(int count,
                 RecordRowsModel::RowAt rowAt,
                 RecordRowsModel::ChildCount childCount = {},
                 RecordRowsModel::ChildAt childAt = {},
                 RowId rowId = {});
    // Opens or closes a top-level row, as a click on it does.
    void toggleRow(int row);
    bool isRowOpen(int row) const;

Q_SIGNALS:
    // The menu button of a top-level row was pressed; `at` is where to open the menu (global).
    void menuRequested(int row, const QPoint &at);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    RecordRowsModel *m_model;
    RowId m_rowId;
    QSet<QString> m_open;
};

} // namespace ledgora
