// The assistant's server function and the stored chat.

#include "core/store/assistant/AssistantStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/RowDecoding.h"
#include "core/store/AppStore.h"

#include <QTimeZone>

namespace ledgora {

namespace {

// Texts are made outside the coroutine bodies: GCC 12 miscompiles string literals there.
QString functionName()
{
    return QStringLiteral("business-ai-assistant");
}

QString chatTable()
{
    return QStringLiteral("ai_chat_messages");
}

QString emptyQuestionError()
{
    return QStringLiteral("Type a question first.");
}

QString signInAgainError()
{
    return QStringLiteral("Please sign in again before using AI Assistant.");
}

QString unavailableError()
{
    return QStringLiteral("AI Assistant is unavailable right now.");
}

QString invalidResponseError()
{
    return QStringLiteral("AI Assistant returned an invalid response.");
}

QString emptyAnswerError()
{
    return QStringLiteral("AI Assistant returned an empty answer.");
}

QString askLogOperation()
{
    return QStringLiteral("AI Assistant failed");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

QString roleName(bool isUser)
{
    return isUser ? QStringLiteral("user") : QStringLiteral("assistant");
}

// What the function answered, or the error the chat shows for it.
QString answerFrom(const FunctionResponse &response)
{
    // Checked before toObject(), which would turn any other reply into an empty object and report
    // a malformed reply as an empty answer.
    if (!response.body.isObject())
        throw AppError(invalidResponseError());
    const QString answer = asText(response.body.toObject().value(QStringLiteral("answer"))).trimmed();
    // Tested after trimming, so an answer of spaces or line breaks counts as empty, as does one
    // without an "answer" text.
    if (answer.isEmpty())
        throw AppError(emptyAnswerError());
    return answer;
}

// A refusal keeps its status and body, so that error translation still sees them (a 429 reads
// as too many requests); its message is the function's own "error", or a fixed sentence.
BackendError refusal(const BackendError &error)
{
    // Only the sentence can change: an error with an empty message gets the fixed one, while code,
    // details, hint and status are copied over untouched.
    const QString message = error.message().isEmpty() ? unavailableError() : error.message();
    return BackendError(BackendError::Kind::Function, message, error.code(), error.details(),
                        error.hint(), error.status());
}

// The signed-in auth user's id, empty when nobody is signed in.
QString authUserId(const BackendClient &client)
{
    // The session may also exist with an empty user id, so callers test the returned text with
    // isEmpty() rather than asking whether there is a session.
    const std::optional<AuthSession> &session = client.currentSession();
    return session ? session->userId() : QString();
}

// Loading and clearing both start from this filter, so a clear reaches exactly the rows a load can
// see. Both conditions are needed: dropping user_id would take in the chats of other users of the
// same business, dropping business_id the user's chats in other businesses.
Query chatRowsOf(const QString &businessId, const QString &userId)
{
    Query query(chatTable());
    query.whereEq(QStringLiteral("business_id"), businessId)
        .whereEq(QStringLiteral("user_id"), userId);
    return query;
}

// Uses the same two key columns that chatRowsOf() filters on; a row stored without either would
// not be found again by a load or a clear.
QJsonObject chatRow(const QString &businessId, const QString &userId, bool isUser, const QString &content)
{
    return QJsonObject{{QStringLiteral("business_id"), businessId},
                       {QStringLiteral("user_id"), userId},
                       {QStringLiteral("role"), roleName(isUser)},
                       {QStringLiteral("content"), content}};
}

// The oldest stored messages first, at most `limit` of them.
Query storedChatQuery(const QString &businessId, const QString &userId, int limit)
{
    Query query = chatRowsOf(businessId, userId);
    // The sort is ascending and the limit cuts after it: with 250 stored rows and a limit of 200,
    // rows 1 to 200 come back and the newest 50 do not.
    query.select({QStringLiteral("id"), QStringLiteral("role"), QStringLiteral("content"),
                  QStringLiteral("created_at")})
        .orderBy(QStringLiteral("created_at"))
        .limitTo(limit);
    return query;
}

// Only the ids of the deleted rows come back.
Query clearChatFilter(const QString &businessId, const QString &userId)
{
    Query filter = chatRowsOf(businessId, userId);
    filter.select({QStringLiteral("id")});
    return filter;
}

} // namespace

AssistantStore::AssistantStore(AppStore &store)
    : m_store(store)
{
}

// offsetFromUtc() counts seconds: 10800 for a zone three hours east gives 180.
int AssistantStore::timezoneOffsetMinutes(const QDateTime &localTime)
{
    // Integer division truncates toward zero, as the request wants (a zone 5:30:30 west is -330).
    return localTime.offsetFromUtc() / 60;
}

QString AssistantStore::timeZoneName(const QDateTime &localTime)
{
    // A plain local time carries no zone of its own, so the system's zone id is read for it; a
    // time bound to a zone gives that zone's id, which may differ from the system's.
    switch (localTime.timeSpec()) {
    case Qt::LocalTime:
        return QString::fromUtf8(QTimeZone::systemTimeZoneId());
    case Qt::TimeZone:
        return QString::fromUtf8(localTime.timeZone().id());
    case Qt::UTC:
        return QStringLiteral("UTC");
    case Qt::OffsetFromUTC:
        break;
    }
    return {};
}

// Rebuilds the history instead of passing it on, so a row from loadAiChatHistory() loses its id
// and created_at before it is sent. The question goes in as given; askAiAssistant() has trimmed it
// by then.
QJsonObject AssistantStore::aiRequestBody(const QString &question, const QJsonArray &history) const
{
    const BusinessStore &business = m_store.business();
    QJsonArray sent;
    for (const QJsonValue &entry : history) {
        // Counts from the front: of 12 entries, the first 8 are sent and the last 4 dropped. A
        // caller that wants the latest messages sent has to pass just those.
        if (sent.size() == historyLimit)
            break;
        const QJsonObject object = entry.toObject();
        sent.append(QJsonObject{{QStringLiteral("role"), asText(object.value(QStringLiteral("role")))},
                                {QStringLiteral("content"), asText(object.value(QStringLiteral("content")))}});
    }
    // Read once, so that the offset and the zone name describe the same moment.
    const QDateTime now = Clock::now();
    // Without a currency both currency keys are still present, holding empty texts.
    return QJsonObject{
        {QStringLiteral("question"), question},
        {QStringLiteral("branch_id"), business.currentBranchId()},
        {QStringLiteral("timezone_offset_minutes"), timezoneOffsetMinutes(now)},
        {QStringLiteral("time_zone"), timeZoneName(now)},
        {QStringLiteral("currency_code"), business.currency ? business.currency->currency_code : QString()},
        {QStringLiteral("currency_symbol"), business.currency ? business.currency->currency_symbol : QString()},
        {QStringLiteral("history"), sent},
    };
}

// Both parameters are taken by value because the coroutine outlives the call expression:
// references to a caller's temporaries could dangle once it suspends.
QCoro::Task<QString> AssistantStore::askAiAssistant(QString question, QJsonArray history)
{
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty())
        throw AppError(emptyQuestionError());
    BackendClient &client = m_store.client();
    // Both are required: a session in the client and a loaded current user. This check and the one
    // for an empty question stand outside the try block, so neither failure is logged.
    if (!client.hasSession() || !m_store.session().current_user)
        throw AppError(signInAgainError());

    // Built before the wait and kept in the coroutine, so switching the branch or currency while
    // the request is out does not alter the question already asked.
    const QJsonObject body = aiRequestBody(trimmed, history);
    const QString name = functionName();
    try {
        FunctionResponse response;
        // Only the call itself is inside the inner try. An error raised by answerFrom() therefore
        // skips the rewording and reaches the outer handlers as it is.
        try {
            response = co_await client.invokeFunction(name, body);
        } catch (const BackendError &error) {
            // Other kinds, such as a failed connection, are passed on unchanged, so they keep
            // their own message and kind.
            if (error.kind() != BackendError::Kind::Function)
                throw;
            // Thrown from inside a handler, this leaves the inner try and is caught by the outer
            // one, so the refusal is logged once, with its final sentence.
            throw refusal(error);
        }
        co_return answerFrom(response);
    } catch (const std::exception &error) {
        // Logs and rethrows the same exception, so the caller still decides what to show.
        debugLog(askLogOperation(), errorText(error));
        throw;
    } catch (...) {
        debugLog(askLogOperation(), unknownError());
        throw;
    }
}

QCoro::Task<void> AssistantStore::saveAiChatMessage(bool isUser, QString content)
{
    // The trimmed text is both what is tested for content and what is stored.
    const QString text = content.trimmed();
    BackendClient &client = m_store.client();
    const std::optional<QString> businessId = m_store.business().business_id;
    const QString userId = authUserId(client);
    // Guards the dereference of businessId below, and keeps a row without an owner from being
    // sent.
    if (!businessId || userId.isEmpty() || text.isEmpty())
        co_return;
    const QString table = chatTable();
    co_await client.insert(table, chatRow(*businessId, userId, isUser, text));
}

QCoro::Task<QJsonArray> AssistantStore::loadAiChatHistory()
{
    BackendClient &client = m_store.client();
    const std::optional<QString> businessId = m_store.business().business_id;
    const QString userId = authUserId(client);
    if (!businessId || userId.isEmpty())
        co_return QJsonArray();
    // Nothing is caught here, so a failed load reaches the caller as an error and cannot be
    // mistaken for an empty chat.
    co_return co_await client.select(storedChatQuery(*businessId, userId, storedChatLimit));
}

QCoro::Task<void> AssistantStore::clearAiChatHistory()
{
    BackendClient &client = m_store.client();
    const std::optional<QString> businessId = m_store.business().business_id;
    const QString userId = authUserId(client);
    // Has to come before the filter is built: it needs a business id to dereference and a real
    // user id to match.
    if (!businessId || userId.isEmpty())
        co_return;
    // No row deleted is no failure here: the chat may have been empty already, and row security
    // lets every user delete their own rows.
    co_await client.remove(clearChatFilter(*businessId, userId));
}

} // namespace ledgora
