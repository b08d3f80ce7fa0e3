#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace ledgora {

class ExpandableRowsView;

// What assistive technology sees of an ExpandableRowsView: a list whose items are its rows (named
// by the model's accessible text, each with an action that opens or closes it) and, after each
// open row, the row's detail widget with all its controls ("Record payment", "Edit customer", the
// figures). Qt's own view interface offers only the painted cells, which leaves the detail widgets
// out of reach.
class ExpandableRowsAccessible : public QAccessibleWidget
{
public:
    explicit ExpandableRowsAccessible(ExpandableRowsView *view);
    ~ExpandableRowsAccessible() override;

    // Makes views of this kind answer with this interface (once per process).
    static void install();

    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    ExpandableRowsView *view() const;
    // The rows were rebuilt: the items made so far describe rows that are gone.
    void forgetItems();

private:
    // The entry at a child index: a row, or the detail of the open row before it. Found through the
    // open rows alone, so that a list of thousands is walked in linear time.
    struct Entry
    {
        int row = -1;
        bool detail = false;
    };
    Entry entryAt(int index) const;
    int indexOf(const Entry &entry) const;
    QAccessibleInterface *rowItem(int row) const;

    mutable QHash<int, QAccessible::Id> m_items;
};

} // namespace ledgora
