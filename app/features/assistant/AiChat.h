#pragma once

// The assistant chat as the section holds it: its entries, the greeting that always opens it,
// what goes to the server with a question, what comes back from the stored chat, and how a
// message is cleaned for display.

#include "AppExport.h"

#include <QJsonArray>
#include <QList>
#include <QString>

namespace ledgora {

// One entry of the chat as shown.
struct AiChatMessage
{
    bool is_user = false;
    QString content;       // as typed or received; cleaned only when drawn
    bool is_error = false; // a failure notice shown in place of an answer

    friend bool operator==(const AiChatMessage &, const AiChatMessage &) = default;
};

// The first entry of every chat: never stored, never sent.
LEDGORA_APP_EXPORT AiChatMessage aiGreeting();

// The earlier messages that go with a new question: the chat without its greeting, the last
// `limit` of the rest, oldest first, each as {role, content} with the text as it stands. Failure
// notices go as "assistant" entries.
LEDGORA_APP_EXPORT QJsonArray aiHistoryForRequest(const QList<AiChatMessage> &messages, int limit);

// The greeting followed by the stored rows in their order; rows with blank content or a role
// other than "user" and "assistant" are left out, content is trimmed.
LEDGORA_APP_EXPORT QList<AiChatMessage> aiChatFromStoredRows(const QJsonArray &rows);

// A message as drawn: every "**" and then every "*" removed, and each line that starts with
// "- " after its indentation turned into "• " and the rest of that line.
LEDGORA_APP_EXPORT QString cleanAiReplyText(const QString &text);

} // namespace ledgora
