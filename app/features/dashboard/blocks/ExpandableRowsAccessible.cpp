#include "features/dashboard/blocks/ExpandableRowsAccessible.h"

#include "features/dashboard/blocks/ExpandableRowsView.h"

#include <QAbstractItemModel>
#include <QPointer>

namespace ledgora {

namespace {

// One row as an item of the list: its text, where it is, whether it is open, and the action that
// opens or closes it.
class RowItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowItem(ExpandableRowsView *view, int row)
        : m_view(view)
        , m_row(row)
    {
    }

    bool isValid() const override
    {
        return m_view && m_view->model() && m_row < m_view->model()->rowCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description))
            return {};
        const QModelIndex index = m_view->model()->index(m_row, 0);
        if (t == QAccessible::Description)
            return index.data(Qt::AccessibleDescriptionRole).toString();
        const QString accessible = index.data(Qt::AccessibleTextRole).toString();
        return accessible.isEmpty() ? index.data(Qt::DisplayRole).toString() : accessible;
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_view->visualRect(m_view->model()->index(m_row, 0));
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.expandable = true;
        s.expanded = m_view->isRowOpen(m_row);
        s.collapsed = !s.expanded;
        const QRect r = m_view->visualRect(m_view->model()->index(m_row, 0));
        s.invisible = !r.isValid() || !m_view->viewport()->rect().intersects(r);
        s.offscreen = s.invisible;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString &name) override
    {
        if (name == toggleAction() && isValid())
            m_view->toggleRow(m_row);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<ExpandableRowsView> m_view;
    int m_row;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String(ExpandableRowsView::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new ExpandableRowsAccessible(static_cast<ExpandableRowsView *>(object));
    return nullptr;
}

} // namespace

ExpandableRowsAccessible::ExpandableRowsAccessible(ExpandableRowsView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

ExpandableRowsAccessible::~ExpandableRowsAccessible()
{
    forgetItems();
}

void ExpandableRowsAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

ExpandableRowsView *ExpandableRowsAccessible::view() const
{
    return static_cast<ExpandableRowsView *>(widget());
}

void ExpandableRowsAccessible::forgetItems()
{
    for (QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
    m_items.clear();
}

QAccessible::Role ExpandableRowsAccessible::role() const
{
    return QAccessible::List;
}

ExpandableRowsAccessible::Entry ExpandableRowsAccessible::entryAt(int index) const
{
    ExpandableRowsView *rows = view();
    if (!rows || !rows->model() || index < 0)
        return {};
    // Each open row before the index puts its detail among the children.
    int shift = 0;
    for (int open : rows->openRows()) {
        const int at = open + shift; // the open row's own index
        if (index <= at)
            break;
        if (index == at + 1)
            return rows->detailWidget(open) ? Entry{open, true} : Entry{};
        ++shift;
    }
    const int row = index - shift;
    return row < rows->model()->rowCount() ? Entry{row, false} : Entry{};
}

int ExpandableRowsAccessible::indexOf(const Entry &entry) const
{
    ExpandableRowsView *rows = view();
    if (!rows || entry.row < 0)
        return -1;
    int before = 0;
    for (int open : rows->openRows()) {
        if (open >= entry.row)
            break;
        ++before;
    }
    return entry.row + before + (entry.detail ? 1 : 0);
}

int ExpandableRowsAccessible::childCount() const
{
    ExpandableRowsView *rows = view();
    if (!rows || !rows->model())
        return 0;
    return rows->model()->rowCount() + int(rows->openRows().size());
}

QAccessibleInterface *ExpandableRowsAccessible::rowItem(int row) const
{
    if (const auto found = m_items.constFind(row); found != m_items.cend()) {
        if (QAccessibleInterface *item = QAccessible::accessibleInterface(*found))
            return item;
    }
    auto *item = new RowItem(view(), row);
    m_items.insert(row, QAccessible::registerAccessibleInterface(item));
    return item;
}

QAccessibleInterface *ExpandableRowsAccessible::child(int index) const
{
    const Entry entry = entryAt(index);
    if (entry.row < 0)
        return nullptr;
    if (entry.detail)
        return QAccessible::queryAccessibleInterface(view()->detailWidget(entry.row));
    return rowItem(entry.row);
}

int ExpandableRowsAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    ExpandableRowsView *rows = view();
    if (!child || !rows)
        return -1;
    if (QObject *object = child->object()) {
        for (int open : rows->openRows()) {
            if (object == rows->detailWidget(open))
                return indexOf(Entry{open, true});
        }
        return -1;
    }
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return indexOf(Entry{it.key(), false});
    }
    return -1;
}

QAccessibleInterface *ExpandableRowsAccessible::childAt(int x, int y) const
{
    ExpandableRowsView *rows = view();
    if (!rows || !rows->model())
        return nullptr;
    const QPoint at = rows->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = rows->indexAt(at);
    if (!index.isValid())
        return nullptr;
    if (index.parent().isValid())
        return QAccessible::queryAccessibleInterface(rows->detailWidget(index.parent().row()));
    return rowItem(index.row());
}

} // namespace ledgora
