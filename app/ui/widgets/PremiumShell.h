#pragma once

#include "AppExport.h"

#include <QWidget>

class QScrollArea;

namespace ledgora {

// The page frame of the account screens (sign-in, sign-up, verification, recovery, business
// setup): a full page with a warm radial glow near the top-right corner; the content sits
// centred inside 24 left/right and 32 top/bottom, never wider than maxWidth, and scrolls
// vertically when it is taller than the page. Content whose horizontal size policy expands
// takes the full width up to maxWidth; other content keeps its own width.
class LEDGORA_APP_EXPORT PremiumShell : public QWidget
{
    Q_OBJECT
public:
    PremiumShell(QWidget *content, int maxWidth, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    int maxContentWidth() const { return m_maxWidth; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // The width the content can use, for screens that switch layout at a breakpoint.
    int availableContentWidth() const;

signals:
    // Emitted when the width available to the content changes.
    void contentWidthChanged(int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    int m_maxWidth;
    QScrollArea *m_scroll;
    int m_lastWidth = -1;
};

} // namespace ledgora
