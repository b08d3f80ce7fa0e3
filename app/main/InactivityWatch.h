#pragma once

#include "AppExport.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QWidget;

namespace ledgora {

class AppNavigator;
class AppStore;

// The idle lock of the dashboard page. Every 30 seconds it asks the session whether the lock
// period has passed without input and, if so, locks (signs out, failing closed); the application
// root then shows sign-in. Input counts when it reaches the page or a screen opened above it (the
// checkout page): a press, a drag (a move with a button held) or any key, wherever the focus sits. Keys go to the focused child,
// so the watch filters the application's events rather than the page's own; it never consumes
// one. Hovering does not count, nor does input inside a dialog above the page.
class LEDGORA_APP_EXPORT InactivityWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds tickInterval{30};

    // Starts watching `page` at once; the idle period starts now.
    InactivityWatch(AppStore &store, AppNavigator &navigator, QWidget *page, QObject *parent = nullptr);
    ~InactivityWatch() override;

    // One tick: locks when the page is still shown, nobody is locking yet, someone is signed in
    // and the idle period is over.
    void checkInactivity();
    const QTimer &timer() const { return m_timer; }
    // Stops the ticks and lets all events pass unseen.
    void stop();

    // Whether the event, delivered to `receiver`, is input on the page.
    bool isActivity(QObject *receiver, QEvent *event) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppStore &m_store;
    AppNavigator &m_navigator;
    QPointer<QWidget> m_page;
    QTimer m_timer;
};

} // namespace ledgora
