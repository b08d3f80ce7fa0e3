#include "HostWindow.h"

#include "windows/Platform.h"

#include <QEvent>
#include <QTimer>

namespace ledgora::host {

HostWindow::HostWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("hostWindow"));
    setWindowTitle(QStringLiteral("Ledgora Business"));
    // Logical units: Qt applies the monitor's scale factor itself.
    setGeometry(defaultX, defaultY, defaultWidth, defaultHeight);
    applyTitleBarTheme(this);
}

void HostWindow::showAfterFirstFrame()
{
    // Qt paints a widget only once it is shown; the content is laid out now and the window is
    // shown on the next turn of the event loop, after the first screen has been built.
    m_waitingForFrame = true;
    QTimer::singleShot(0, this, [this] {
        if (m_waitingForFrame) {
            m_waitingForFrame = false;
            showNormal();
        }
    });
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}

} // namespace ledgora::host
