#pragma once

#include <QMainWindow>

namespace ledgora::host {

// The top-level window. It stays hidden until the application has drawn its first frame, so the
// user never sees an empty window.
class HostWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int defaultX = 10;
    static constexpr int defaultY = 10;
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 720;

    explicit HostWindow(QWidget *parent = nullptr);

    // Shows the window once the next frame of its content has been painted.
    void showAfterFirstFrame();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_waitingForFrame = false;
};

} // namespace ledgora::host
