#include "core/backend/Query.h"

#include <QUrl>

#include <cmath>

namespace ledgora {

namespace {

// Every key and value is percent-encoded in full (only A-Z a-z 0-9 - . _ ~ stay), so '&', '=',
// '#', '+', ',', '(' and ')' inside a value reach the server as data and never as query syntax.
// The server decodes '+' as a space, which is why a literal '+' (a phone number) must be %2B.
QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString scalarText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::String:
        return value.toString();
    default:
        return {};
    }
}

// A list item inside in.(...) is always quoted, so commas and parentheses in it are data.
QString quotedListItem(const QString &item)
{
    QString escaped = item;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QUrlQuery Query::toUrlQuery(bool includeSelect) const
{
    QStringList parts;
    auto add = [&parts](const QString &key, const QString &value) {
        parts.append(encode(key) + QLatin1Char('=') + encode(value));
    };

    if (includeSelect)
        add(QStringLiteral("select"),
            columns.isEmpty() ? QStringLiteral("*") : columns.join(QLatin1Char(',')));
    for (const auto &[column, value] : eq) {
        // "eq.null" would compare with the text "null"; a JSON null means IS NULL.
        if (value.isNull() || value.isUndefined())
            add(column, QStringLiteral("is.null"));
        else
            add(column, QStringLiteral("eq.") + scalarText(value));
    }
    for (const auto &[column, values] : in) {
        QStringList items;
        items.reserve(values.size());
        for (const QString &v : values)
            items.append(quotedListItem(v));
        add(column, QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
    for (const Comparison &c : compare)
        add(c.column, c.op + QLatin1Char('.') + scalarText(c.value));
    if (!orderColumn.isEmpty())
        add(QStringLiteral("order"),
            orderColumn + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"))
                + QStringLiteral(".nullslast"));
    if (limit)
        add(QStringLiteral("limit"), QString::number(*limit));
    if (offset)
        add(QStringLiteral("offset"), QString::number(*offset));

    QUrlQuery query;
    query.setQuery(parts.join(QLatin1Char('&')));
    return query;
}

} // namespace ledgora
