#include "features/dashboard/blocks/ExpandableRowsView.h"

#include "features/dashboard/blocks/ExpandableRowsAccessible.h"

#include <QAccessible>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace ledgora {

namespace {

// Top-level rows as the section's delegate paints and sizes them; detail rows as tall as their
// widget, with nothing painted under it.
class RowsDelegate : public QStyledItemDelegate
{
public:
    RowsDelegate(ExpandableRowsView *view, std::function<QAbstractItemDelegate *()> rowDelegate)
        : QStyledItemDelegate(view)
        , m_view(view)
        , m_rowDelegate(std::move(rowDelegate))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.parent().isValid())
            return;
        if (QAbstractItemDelegate *rows = m_rowDelegate())
            rows->paint(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.parent().isValid())
            return QSize(option.rect.width(), m_view->detailHeight(index));
        if (QAbstractItemDelegate *rows = m_rowDelegate())
            return rows->sizeHint(option, index);
        return QStyledItemDelegate::sizeHint(option, index);
    }

    // A detail takes its whole row: the style's text margins (what an editor would get) would
    // cut it short of the height it asked for.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }

private:
    ExpandableRowsView *m_view;
    std::function<QAbstractItemDelegate *()> m_rowDelegate;
};

} // namespace

ExpandableRowsView::ExpandableRowsView(QSet<QString> &expanded, QWidget *parent)
    : QTreeView(parent)
    , m_expanded(expanded)
{
    // Assistive technology reaches the controls of an open row through the view's own interface.
    ExpandableRowsAccessible::install();
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    // While no row is open every row is as tall as the first: the view then never asks each of
    // thousands of rows for its height (see openRowsChanged).
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
    setItemDelegate(new RowsDelegate(this, [this] { return m_rowDelegate.data(); }));

    connect(this, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && !index.parent().isValid())
            toggleRow(index.row());
    });
    connect(this, &QTreeView::expanded, this, &ExpandableRowsView::opened);
    connect(this, &QTreeView::collapsed, this, &ExpandableRowsView::closed);
}

void ExpandableRowsView::setRows(QAbstractItemModel *model, QAbstractItemDelegate *rowDelegate,
                                 RowId idOf, MakeDetail makeDetail)
{
    m_rowDelegate = rowDelegate;
    m_idOf = std::move(idOf);
    m_makeDetail = std::move(makeDetail);
    m_model = model;
    setModel(model);
    // A reset closes every row (restoreExpanded reopens them).
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_openRows = 0;
        m_openRowNumbers.clear();
        openRowsChanged();
        accessibleRowsChanged();
    });
}

void ExpandableRowsView::openRowsChanged()
{
    const bool uniform = m_openRows == 0;
    if (uniformRowHeights() == uniform)
        return;
    setUniformRowHeights(uniform);
    scheduleDelayedItemsLayout();
}

void ExpandableRowsView::restoreExpanded()
{
    if (!m_model || m_expanded.isEmpty())
        return;
    m_restoring = true;
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (m_expanded.contains(m_idOf(row)))
            expand(m_model->index(row, 0));
    }
    m_restoring = false;
}

void ExpandableRowsView::toggleRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row, 0);
    setExpanded(index, !isExpanded(index));
}

bool ExpandableRowsView::isRowOpen(int row) const
{
    return m_model && row >= 0 && row < m_model->rowCount() && isExpanded(m_model->index(row, 0));
}

QWidget *ExpandableRowsView::detailWidget(int row) const
{
    if (!isRowOpen(row))
        return nullptr;
    return indexWidget(m_model->index(0, 0, m_model->index(row, 0)));
}

int ExpandableRowsView::rowOf(const QString &id) const
{
    if (!m_model)
        return -1;
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (m_idOf(row) == id)
            return row;
    }
    return -1;
}

int ExpandableRowsView::detailHeight(const QModelIndex &detail) const
{
    QWidget *widget = indexWidget(detail);
    if (!widget)
        return 0;
    const int width = viewport()->width();
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

bool ExpandableRowsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->parentWidget() == viewport())
        scheduleDelayedItemsLayout();
    return QTreeView::eventFilter(watched, event);
}

void ExpandableRowsView::bringIntoView(const QModelIndex &row)
{
    // Once laid out: as much of the opened detail as fits, its row always.
    executeDelayedItemsLayout();
    const QModelIndex detail = m_model->index(0, 0, row);
    const QRect rowRect = visualRect(row);
    const QRect detailRect = visualRect(detail);
    const int below = detailRect.bottom() - viewport()->height() + 1;
    if (below > 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + std::min(below, rowRect.top()));
}

void ExpandableRowsView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // Open details may wrap differently at the new width.
    if (event->size().width() != event->oldSize().width() && !m_expanded.isEmpty())
        scheduleDelayedItemsLayout();
}

void ExpandableRowsView::opened(const QModelIndex &index)
{
    if (!m_model || index.parent().isValid())
        return;
    m_expanded.insert(m_idOf(index.row()));
    ++m_openRows;
    m_openRowNumbers.insert(std::lower_bound(m_openRowNumbers.begin(), m_openRowNumbers.end(), index.row()),
                            index.row());
    openRowsChanged();
    const QModelIndex detail = m_model->index(0, 0, index);
    if (!detail.isValid() || !m_makeDetail)
        return;
    if (QWidget *widget = m_makeDetail(index.row())) {
        // Sized with the theme's paddings and fonts, which apply when it is polished; and again
        // whenever its contents ask for another size.
        widget->ensurePolished();
        widget->installEventFilter(this);
        setIndexWidget(detail, widget);
        scheduleDelayedItemsLayout();
        if (!m_restoring) {
            // After the view has finished opening it.
            QTimer::singleShot(0, this, [this, opened = QPersistentModelIndex(index)] {
                if (opened.isValid() && isExpanded(opened))
                    bringIntoView(opened);
            });
        }
    }
    // The painted row shows whether it is open.
    update(index);
    accessibleRowsChanged();
}

void ExpandableRowsView::closed(const QModelIndex &index)
{
    if (!m_model || index.parent().isValid())
        return;
    if (!m_restoring)
        m_expanded.remove(m_idOf(index.row()));
    const QModelIndex detail = m_model->index(0, 0, index);
    if (detail.isValid())
        setIndexWidget(detail, nullptr);
    m_openRows = std::max(0, m_openRows - 1);
    m_openRowNumbers.removeOne(index.row());
    openRowsChanged();
    update(index);
    accessibleRowsChanged();
}

void ExpandableRowsView::accessibleRowsChanged()
{
    if (!QAccessible::isActive())
        return;
    if (auto *rows = dynamic_cast<ExpandableRowsAccessible *>(QAccessible::queryAccessibleInterface(this)))
        rows->forgetItems();
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

} // namespace ledgora
