#pragma once

#include "main/AppExport.h"

#include <QPointer>
#include <QStackedWidget>

namespace ledgora {

// The screen history of the window: full-page screens pushed on top of each other. Reaching or
// leaving the dashboard replaces the whole history. Screens are owned by the navigator and deleted
// when they leave the history.
class LEDGORA_APP_EXPORT AppNavigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit AppNavigator(QWidget *parent = nullptr);
    ~AppNavigator() override;

    // The navigator of the running application (absent before start-up built it).
    static AppNavigator *instance();

    void push(QWidget *screen);
    // Removes the top screen; the last screen is never removed.
    void pop();
    void replaceAll(QWidget *screen);
    QWidget *top() const;
    int depth() const { return count(); }

Q_SIGNALS:
    void topChanged(QWidget *screen);

private:
    void discard(QWidget *screen);
};

} // namespace ledgora
