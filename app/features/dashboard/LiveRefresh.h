#pragma once

#include "AppExport.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class QWidget;

namespace ledgora {

class AppStore;

// Keeps a till in step with the others while the dashboard is on screen: a background refresh
// every `interval` and whenever the application becomes active again, so a sale or a stock change
// made at another till shows up without anyone doing anything. A refresh only puts changed rows in
// place and notifies; sections rebuild from the store as on any change, keeping the cart, open
// dialogs, scroll positions and expanded rows.
//
// It also wakes the screens at midnight: the day-based views (History's periods, the daily report)
// then move to the new day without waiting for a store change.
class LEDGORA_APP_EXPORT LiveRefresh : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultIntervalMs = 15000;

    // Runs while `screen` is visible; owned by it.
    LiveRefresh(AppStore &store, QWidget *screen);

    void setInterval(int ms) { m_timer.setInterval(ms); }
    int interval() const { return m_timer.interval(); }

    // Milliseconds from `now` to the next local midnight (at least 1).
    static qint64 msecsToNextMidnight(const QDateTime &now);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshNow();
    void armMidnight();

    AppStore &m_store;
    QWidget *m_screen;
    QTimer m_timer;
    QTimer m_midnight;
};

} // namespace ledgora
