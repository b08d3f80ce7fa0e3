#include "core/backend/DebugLog.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

namespace ledgora {

namespace {

const QString redacted = QStringLiteral("[redacted]");

QStringList &registeredSecrets()
{
    static QStringList secrets;
    return secrets;
}

struct Rule
{
    QRegularExpression pattern;
    QString replacement;
};

const std::vector<Rule> &rules()
{
    static const std::vector<Rule> list = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        // A JSON string value, with escaped quotes inside.
        const QString jsonString = QStringLiteral(R"("(?:[^"\\]|\\.)*")");
        const QString secretFields =
            QStringLiteral("(?:[a-z_]*password|refresh_token|access_token|provider_token|"
                           "provider_refresh_token|token|token_hash|nonce|apikey|api_key)");
        const QString plainFields = QStringLiteral(
            "(?:[a-z_]*password|refresh_token|access_token|provider_token|apikey|api_key)");
        std::vector<Rule> r;
        // "password": "..." and the other secret fields, in JSON.
        r.push_back({QRegularExpression(
                         QStringLiteral(R"(("%1"\s*:\s*)%2)").arg(secretFields, jsonString), ci),
                     QStringLiteral("\\1\"") + redacted + QStringLiteral("\"")});
        // password=..., refresh_token: ... in query strings, form bodies and plain text.
        r.push_back({QRegularExpression(
                         QStringLiteral(R"((\b%1\b\s*[=:]\s*)(?!\[redacted\])[^\s&,;"'}\)]+)")
                             .arg(plainFields),
                         ci),
                     QStringLiteral("\\1") + redacted});
        // Authorization: Bearer <anything>
        r.push_back({QRegularExpression(QStringLiteral(R"(\b(Bearer)\s+[^\s,;"']+)"), ci),
                     QStringLiteral("\\1 ") + redacted});
        // JWTs: three base64url parts, the first one a JSON header ("eyJ"), or any three long parts.
        r.push_back({QRegularExpression(
                         QStringLiteral(R"(\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)")),
                     redacted});
        r.push_back({QRegularExpression(QStringLiteral(
                         R"(\b[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,})")),
                     redacted});
        // The project's own key formats.
        r.push_back(
            {QRegularExpression(QStringLiteral(R"(\bsb_(?:publishable|secret)_[A-Za-z0-9_-]+)")),
             redacted});
        return r;
    }();
    return list;
}

} // namespace

void registerSecretForRedaction(const QString &secret)
{
    // Short texts would blank out ordinary words.
    if (secret.size() >= 8 && !registeredSecrets().contains(secret))
        registeredSecrets().append(secret);
}

QString redactSecrets(const QString &text)
{
    QString result = text;
    for (const QString &secret : registeredSecrets())
        result.replace(secret, redacted);
    for (const Rule &rule : rules())
        result.replace(rule.pattern, rule.replacement);
    return result;
}

void debugLog(const QString &operation, const QString &error)
{
    qDebug().noquote() << QStringLiteral("Ledgora ") + operation + QStringLiteral(": ")
                              + redactSecrets(error);
}

} // namespace ledgora
