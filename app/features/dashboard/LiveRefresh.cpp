#include "features/dashboard/LiveRefresh.h"

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimeZone>
#include <QWidget>

namespace ledgora {

LiveRefresh::LiveRefresh(AppStore &store, QWidget *screen)
    : QObject(screen)
    , m_store(store)
    , m_screen(screen)
{
    m_timer.setInterval(defaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveRefresh::refreshNow);
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, [this] {
        // Nothing in the store changed, but "today" did: the screens rebuild their day views.
        if (m_screen->isVisible())
            m_store.notifyListeners();
        armMidnight();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    refreshNow();
            });
    screen->installEventFilter(this);
    if (screen->isVisible()) {
        m_timer.start();
        armMidnight();
    }
}

qint64 LiveRefresh::msecsToNextMidnight(const QDateTime &now)
{
    const QDateTime next(now.date().addDays(1), QTime(0, 0), now.timeZone());
    return std::max<qint64>(1, now.msecsTo(next));
}

bool LiveRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_screen) {
        if (event->type() == QEvent::Show) {
            m_timer.start();
            armMidnight();
        } else if (event->type() == QEvent::Hide) {
            m_timer.stop();
            m_midnight.stop();
        }
    }
    return QObject::eventFilter(watched, event);
}

void LiveRefresh::refreshNow()
{
    // One at a time: a tick while a refresh still runs is skipped, not queued behind it. Only a
    // workspace loaded from a backend that keeps change markers is refreshed this way; anything
    // else would mean a full load every few seconds.
    if (!m_screen->isVisible() || !m_store.client().hasSession() || m_store.workspace().refreshing()
        || m_store.workspace().watermark() < 0)
        return;
    // One attempt: the next tick is the retry.
    m_store.workspace().refreshInBackground(1, 0);
}

void LiveRefresh::armMidnight()
{
    // A second past midnight, so that "now" is surely the new day; timers may fire a little early.
    m_midnight.start(int(std::min<qint64>(msecsToNextMidnight(QDateTime::currentDateTime()) + 1000,
                                          24 * 3600 * 1000 + 1000)));
}

} // namespace ledgora
