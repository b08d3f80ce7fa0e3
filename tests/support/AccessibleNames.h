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

} // namespace ledgora::testing
