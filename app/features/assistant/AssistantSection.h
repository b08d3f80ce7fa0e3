#pragma once

#include "AppExport.h"
#include "features/assistant/AiChat.h"
#include "features/dashboard/DashboardSection.h"

#include <QList>
#include <QPointer>

#include <QCoroTask>

class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ledgora {

class AiMessageBubble;
class AiQuestionField;
class AiThinkingBubble;
class GoldButton;
class ModuleFrame;

// "AI Assistant": a chat in which the user asks about the business in plain words. Questions go
// to the assistant's server function with the last few messages; questions and answers are stored
// per business and user and loaded when the section is made; failure notices are shown but never
// stored. The chat lives as long as the dashboard keeps the section.
class LEDGORA_APP_EXPORT AssistantSection : public DashboardSection
{
    Q_OBJECT
public:
    explicit AssistantSection(DashboardContext &context, QWidget *parent = nullptr);
    ~AssistantSection() override;

    void refresh() override;
    void entered() override;

    // --- the chat ---
    const QList<AiChatMessage> &aiMessages() const { return m_messages; }
    bool aiSending() const { return m_sending; }
    bool aiLoadingHistory() const { return m_loadingHistory; }

    // Sends the field's question, trimmed (nothing while a question is answered or when blank),
    // and appends the answer, or a red notice on any failure.
    QCoro::Task<void> sendAiQuestion();
    // Replaces the chat with the greeting and the stored messages; a failure keeps the chat.
    QCoro::Task<void> loadAiChatHistory();
    // Asks "Clear AI chat?" and, on "Clear", deletes the stored chat and leaves the greeting.
    void clearAiChatHistory();
    // After the next frame, animates the list to its end while it is on screen.
    void scrollAiToBottom();

    AiQuestionField *questionField() const { return m_field; }
    GoldButton *askButton() const { return m_askButton; }
    QToolButton *clearButton() const { return m_clearButton; }
    QScrollArea *messageList() const { return m_list; }
    // The bubbles on screen, in chat order, and the thinking bubble (null while none is shown).
    QList<AiMessageBubble *> bubbles() const { return m_bubbles; }
    AiThinkingBubble *thinkingBubble() const;

private:
    QWidget *makeHeader();
    QWidget *makeInputRow();
    // Brings the widgets in line with the chat state: bubbles, thinking bubble, spinner, controls.
    void rebuildChat();
    // The chat was replaced rather than appended to; the next rebuild starts its bubbles anew.
    void replaceMessages(QList<AiChatMessage> messages);
    QCoro::Task<void> clearConfirmed();
    bool stillShown() const;

    QList<AiChatMessage> m_messages;
    bool m_sending = false;
    bool m_loadingHistory = true;
    bool m_clearing = false;
    bool m_replaced = true;

    ModuleFrame *m_frame = nullptr;
    QToolButton *m_clearButton = nullptr;
    QStackedWidget *m_area = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<AiMessageBubble *> m_bubbles;
    AiThinkingBubble *m_thinking = nullptr;
    AiQuestionField *m_field = nullptr;
    GoldButton *m_askButton = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};

} // namespace ledgora
