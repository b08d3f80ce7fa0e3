#pragma once

#include "AppExport.h"

#include <QFrame>
#include <QQueue>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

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
    // A message with an action stays longer, so there is time to take it.
    static constexpr int actionDisplayMs = 10000;

    // The bar of the window that holds `anyWidget`, made on first use.
    static MessageBar *of(QWidget *anyWidget);
    // Shorthand for of(anyWidget)->post(text).
    static void showMessage(QWidget *anyWidget, const QString &text);

    void post(const QString &text);
    // A message with a button at its right ("Print receipt"); a click runs `action` and closes the
    // message.
    void post(const QString &text, const QString &actionText, std::function<void()> action);

    // The message on screen (empty when none) and the ones waiting behind it.
    QString currentText() const;
    QStringList waiting() const;
    // The action button of the message on screen (hidden when it has none).
    QPushButton *actionButton() const { return m_action; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MessageBar(QWidget *window);
    void showNext();
    void place();

    struct Message
    {
        QString text;
        QString actionText;
        std::function<void()> action;
    };

    QLabel *m_label;
    QPushButton *m_action;
    std::function<void()> m_currentAction;
    QTimer m_timer;
    QQueue<Message> m_queue;
};

} // namespace ledgora
