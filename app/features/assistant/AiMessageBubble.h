#pragma once

#include "AppExport.h"
#include "features/assistant/AiChat.h"

#include <QWidget>

class QLabel;

namespace ledgora {

// One entry of the chat, as a full-width row holding a rounded box of at most maxBubbleWidth
// with the message's cleaned, selectable text: a question at the right tinted with the accent,
// an answer at the left on the dark panel colour with the ordinary border, a failure notice at
// the left tinted red with a red border and red text.
class LEDGORA_APP_EXPORT AiMessageBubble : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxBubbleWidth = 720;

    explicit AiMessageBubble(const AiChatMessage &message, QWidget *parent = nullptr);

    const AiChatMessage &message() const { return m_message; }
    // The text as shown (cleaned).
    QString shownText() const;
    QWidget *box() const { return m_box; }
    QLabel *textLabel() const { return m_text; }

private:
    AiChatMessage m_message;
    QWidget *m_box;
    QLabel *m_text;
};

// The entry shown while a question is answered: at the left, in the answer's style, a small
// spinner and "Checking your business records...".
class LEDGORA_APP_EXPORT AiThinkingBubble : public QWidget
{
    Q_OBJECT
public:
    explicit AiThinkingBubble(QWidget *parent = nullptr);
};

} // namespace ledgora
