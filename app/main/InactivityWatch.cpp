#include "main/InactivityWatch.h"

#include "core/store/AppStore.h"
#include "ui/navigation/AppNavigator.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace ledgora {

InactivityWatch::InactivityWatch(AppStore &store, AppNavigator &navigator, QWidget *page,
                                 QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_navigator(navigator)
    , m_page(page)
{
    m_store.session().registerActivity();
    m_timer.setInterval(tickInterval);
    connect(&m_timer, &QTimer::timeout, this, &InactivityWatch::checkInactivity);
    m_timer.start();
    QCoreApplication::instance()->installEventFilter(this);
}

InactivityWatch::~InactivityWatch()
{
    stop();
}

void InactivityWatch::stop()
{
    m_timer.stop();
    m_page = nullptr;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool InactivityWatch::isActivity(QObject *receiver, QEvent *event) const
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        break;
    case QEvent::MouseMove:
        // A drag; a move without a button held is hovering.
        if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            return false;
        break;
    default:
        return false;
    }
    if (!m_page || !receiver->isWidgetType())
        return false;
    // Input on the page, or on a screen opened above it (the checkout page): a cashier in the
    // middle of a sale is not idle. The walk stops at window borders, so a dialog is not part of
    // either.
    for (auto *widget = static_cast<QWidget *>(receiver); widget; widget = widget->parentWidget()) {
        if (widget == m_page || m_navigator.holds(widget))
            return true;
        if (widget->isWindow())
            return false;
    }
    return false;
}

bool InactivityWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (isActivity(watched, event))
        m_store.session().registerActivity();
    return false; // the event goes on as usual
}

void InactivityWatch::checkInactivity()
{
    SessionStore &session = m_store.session();
    if (!m_page || !m_navigator.holds(m_page) || session.isLocking() || !session.current_user)
        return;
    if (!session.idlePeriodOver())
        return;
    session.lock(); // runs on by itself; the root follows signedOut()
}

} // namespace ledgora
