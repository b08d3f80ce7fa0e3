#pragma once

#include "AppExport.h"

#include <QPointer>
#include <QStackedWidget>

namespace ledgora {

// The screen history of the window: full-page screens pushed on top of each other. Reaching or
// leaving the dashboard replaces the whole history (decided by the application root in app/main).
// Screens are owned by the navigator and deleted when they leave the history. Screens reach it
// through their ScreenContext.
class LEDGORA_APP_EXPORT AppNavigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit AppNavigator(QWidget *parent = nullptr);
    ~AppNavigator() override;

    void push(QWidget *screen);
    // Removes the top screen; the last screen is never removed.
    void pop();
    void replaceAll(QWidget *screen);
    QWidget *top() const;
    // Whether the screen is in the history (a screen taken out waits there for deletion).
    bool holds(const QWidget *screen) const;
    int depth() const { return count(); }

Q_SIGNALS:
    void topChanged(QWidget *screen);

private:
    void discard(QWidget *screen);
};

} // namespace ledgora
