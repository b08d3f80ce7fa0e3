#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

namespace ledgora {

class AppStore;

// The AI assistant's calls: the question to the server function business-ai-assistant, and the
// user's stored chat in ai_chat_messages (per business and per auth user). The chat shown is the
// assistant section's own state; the store keeps no assistant state of its own.
class AssistantStore
{
public:
    // At most this many earlier messages go with a question.
    static constexpr int historyLimit = 8;
    // At most this many stored messages are loaded, the oldest first.
    static constexpr int storedChatLimit = 200;

    explicit AssistantStore(AppStore &store);

    // Asks the server function and yields its answer, trimmed. history holds {role, content}
    // objects, oldest first; only its first historyLimit entries are sent. Raises an error with a
    // sentence on failure: "Type a question first." and "Please sign in again before using AI
    // Assistant." before anything is sent; afterwards a refusal of the function (its "error", or
    // "AI Assistant is unavailable right now."), a reply that is no JSON object, an empty answer,
    // or the transport's own error, each logged as "Ledgora AI Assistant failed: ...".
    QCoro::Task<QString> askAiAssistant(QString question, QJsonArray history);

    // Stores one message of the chat (trimmed) as the signed-in auth user's; does nothing without
    // a business, an auth user or content. Raises the backend's error.
    QCoro::Task<void> saveAiChatMessage(bool isUser, QString content);

    // The user's stored chat of this business, oldest first, at most storedChatLimit rows (the
    // oldest when there are more); each row has id, role, content and created_at as stored.
    // Empty without a business or an auth user. Raises the backend's error.
    QCoro::Task<QJsonArray> loadAiChatHistory();

    // Deletes the user's stored chat of this business; sends nothing without a business or an
    // auth user. A chat that held no rows is cleared all the same. Raises the backend's error.
    QCoro::Task<void> clearAiChatHistory();

    // The body of a question, without any business id: question, branch_id,
    // timezone_offset_minutes, time_zone, currency_code, currency_symbol and history.
    QJsonObject aiRequestBody(const QString &question, const QJsonArray &history) const;
    // The zone offset of a local time from UTC in whole minutes, east positive, truncated toward
    // zero.
    static int timezoneOffsetMinutes(const QDateTime &localTime);
    // The IANA name of the zone a local time is in ("Africa/Nairobi"), so that the backend can
    // reckon periods across clock changes; empty for a bare offset, which names no zone.
    static QString timeZoneName(const QDateTime &localTime);

    void clear() {}

private:
    AppStore &m_store;
};

} // namespace ledgora
