#pragma once

#include "AppExport.h"

#include <QFrame>
#include <QQueue>
#include <QTimer>

class QLabel;

namespace ledgora {

// The short message strip at the bottom of the window. Each message stays for four seconds; a
// message that arrives while another is shown waits and follows it. The bar belongs to the window,
// not to a screen, so a message posted just before a screen is replaced (a sale completed, a
// sign-out) is still read on the screen that follows.
class LEDGORA_APP_EXPORT MessageBar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int displayMs = 4000;

    // The bar of the window that holds `anyWidget`, made on first use.
    static MessageBar *of(QWidget *anyWidget);
    // Shorthand for of(anyWidget)->post(text).
    static void showMessage(QWidget *anyWidget, const QString &text);

    void post(const QString &text);

    // The message on screen (empty when none) and the ones waiting behind it.
    QString currentText() const;
    QStringList waiting() const { return m_queue; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MessageBar(QWidget *window);
    void showNext();
    void place();

    QLabel *m_label;
    QTimer m_timer;
    QQueue<QString> m_queue;
};

} // namespace ledgora
