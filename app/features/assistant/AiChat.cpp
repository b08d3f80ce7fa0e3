#include "features/assistant/AiChat.h"

#include "core/models/RowDecoding.h"

#include <QJsonObject>
#include <QStringList>

namespace ledgora {

AiChatMessage aiGreeting()
{
    return AiChatMessage{false, QStringLiteral("Ask anything about your business."), false};
}

QJsonArray aiHistoryForRequest(const QList<AiChatMessage> &messages, int limit)
{
    // The first entry is the greeting.
    const qsizetype earlier = std::max<qsizetype>(messages.size() - 1, 0);
    const qsizetype first = messages.size() - std::min<qsizetype>(earlier, std::max(limit, 0));
    QJsonArray history;
    for (qsizetype i = first; i < messages.size(); ++i) {
        const AiChatMessage &message = messages.at(i);
        history.append(QJsonObject{
            {QStringLiteral("role"), message.is_user ? QStringLiteral("user") : QStringLiteral("assistant")},
            {QStringLiteral("content"), message.content}});
    }
    return history;
}

QList<AiChatMessage> aiChatFromStoredRows(const QJsonArray &rows)
{
    QList<AiChatMessage> chat{aiGreeting()};
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString role = asText(row.value(QStringLiteral("role")));
        const QString content = asText(row.value(QStringLiteral("content"))).trimmed();
        if (content.isEmpty())
            continue;
        if (role == QLatin1String("user"))
            chat.append(AiChatMessage{true, content, false});
        else if (role == QLatin1String("assistant"))
            chat.append(AiChatMessage{false, content, false});
    }
    return chat;
}

QString cleanAiReplyText(const QString &text)
{
    QString plain = text;
    plain.remove(QStringLiteral("**"));
    plain.remove(QLatin1Char('*'));
    QStringList lines = plain.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        qsizetype start = 0;
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        if (QStringView(line).mid(start).startsWith(QLatin1String("- ")))
            line = QStringLiteral("• ") + line.mid(start + 2);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace ledgora
