#include "ui/navigation/AppNavigator.h"

#include <QLoggingCategory>

namespace ledgora {

namespace {
// "screen <object name>" for each screen shown, when QT_LOGGING_RULES turns
// ledgora.navigation.info on (an installed app's start-up check reads it).
Q_LOGGING_CATEGORY(lcNavigation, "ledgora.navigation", QtWarningMsg)
} // namespace

AppNavigator::AppNavigator(QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("appNavigator"));
}

AppNavigator::~AppNavigator() = default;

void AppNavigator::push(QWidget *screen)
{
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    qCInfo(lcNavigation).noquote() << "screen" << screen->objectName();
    Q_EMIT topChanged(screen);
}

void AppNavigator::pop()
{
    if (count() <= 1)
        return;
    QWidget *leaving = widget(count() - 1);
    removeWidget(leaving);
    discard(leaving);
    setCurrentIndex(count() - 1);
    Q_EMIT topChanged(currentWidget());
}

void AppNavigator::replaceAll(QWidget *screen)
{
    while (count() > 0) {
        QWidget *leaving = widget(0);
        removeWidget(leaving);
        discard(leaving);
    }
    push(screen);
}

QWidget *AppNavigator::top() const
{
    return count() > 0 ? widget(count() - 1) : nullptr;
}

bool AppNavigator::holds(const QWidget *screen) const
{
    return indexOf(const_cast<QWidget *>(screen)) >= 0;
}

void AppNavigator::discard(QWidget *screen)
{
    // A screen may still have a request in flight; deleteLater lets its pending callbacks see
    // that it is gone instead of touching freed memory.
    screen->hide();
    screen->setParent(nullptr);
    screen->deleteLater();
}

} // namespace ledgora
