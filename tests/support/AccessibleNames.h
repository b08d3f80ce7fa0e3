#pragma once

// What assistive technology finds: the focusable widgets that would show with a root and have no
// accessible name.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace ledgora::testing {

// The focusable widgets under `root` (itself included) that would show with it and have no
// accessible name, as "Class#objectName".
inline QStringList unnamedControls(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    QStringList unnamed;
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (widget != root && !widget->isVisibleTo(root))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        const QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty())
            unnamed << QStringLiteral("%1#%2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                   widget->objectName());
    }
    return unnamed;
}

// Every focusable control that would show with `root`, for a check that the walk saw it at all.
inline int focusableControls(QWidget *root)
{
    int count = 0;
    for (QWidget *widget : root->findChildren<QWidget *>())
        count += widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(root);
    return count;
}

// What a screen reader reaches by walking the accessibility tree down from `root` (not the widget
// tree): the first visible element with that name and role, or null.
inline QAccessibleInterface *reachableByName(QWidget *root, const QString &name, QAccessible::Role role,
                                             int maxVisited = 20000)
{
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(root)};
    int visited = 0;
    while (!pending.isEmpty() && visited < maxVisited) {
        QAccessibleInterface *at = pending.takeFirst();
        if (!at || !at->isValid())
            continue;
        ++visited;
        if (at->role() == role && at->text(QAccessible::Name) == name && !at->state().invisible)
            return at;
        const int count = at->childCount();
        for (int i = 0; i < count; ++i)
            pending.append(at->child(i));
    }
    return nullptr;
}

// The same, for an element that a label names through the accessibility label relation (a
// drop-down, whose own name is the value it shows).
inline QAccessibleInterface *reachableByLabel(QWidget *root, const QString &label, QAccessible::Role role,
                                              int maxVisited = 20000)
{
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(root)};
    int visited = 0;
    while (!pending.isEmpty() && visited < maxVisited) {
        QAccessibleInterface *at = pending.takeFirst();
        if (!at || !at->isValid())
            continue;
        ++visited;
        if (at->role() == role && !at->state().invisible) {
            for (const auto &[other, relation] : at->relations(QAccessible::Label)) {
                if (other && other->text(QAccessible::Name) == label)
                    return at;
            }
        }
        const int count = at->childCount();
        for (int i = 0; i < count; ++i)
            pending.append(at->child(i));
    }
    return nullptr;
}

} // namespace ledgora::testing
