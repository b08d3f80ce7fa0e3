#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <optional>

namespace ledgora {

// One REST read or the filter part of an update/delete. Values are sent as PostgREST filter
// operands (eq.VALUE, in.("a","b")), encoded so that no value can change the query's shape.
struct Query
{
    QString table;
    QStringList columns;                   // empty: all columns
    QList<QPair<QString, QJsonValue>> eq;  // column = value
    QList<QPair<QString, QStringList>> in; // column in (values)
    // column OP value, OP one of gt, gte, lt, lte (key ranges and change markers)
    struct Comparison
    {
        QString column;
        QString op;
        QJsonValue value;
    };
    QList<Comparison> compare;
    QString orderColumn;                   // empty: no order
    bool ascending = true;                 // nulls last either way
    std::optional<int> limit;
    std::optional<int> offset;

    Query() = default;
    explicit Query(QString tableName)
        : table(std::move(tableName))
    {}

    Query &select(QStringList cols)
    {
        columns = std::move(cols);
        return *this;
    }
    Query &whereEq(QString column, QJsonValue value)
    {
        eq.append({std::move(column), std::move(value)});
        return *this;
    }
    Query &whereIn(QString column, QStringList values)
    {
        in.append({std::move(column), std::move(values)});
        return *this;
    }
    Query &whereGt(QString column, QJsonValue value)
    {
        compare.append({std::move(column), QStringLiteral("gt"), std::move(value)});
        return *this;
    }
    Query &whereGte(QString column, QJsonValue value)
    {
        compare.append({std::move(column), QStringLiteral("gte"), std::move(value)});
        return *this;
    }
    Query &whereLt(QString column, QJsonValue value)
    {
        compare.append({std::move(column), QStringLiteral("lt"), std::move(value)});
        return *this;
    }
    Query &orderBy(QString column, bool asc = true)
    {
        orderColumn = std::move(column);
        ascending = asc;
        return *this;
    }
    Query &limitTo(int n)
    {
        limit = n;
        return *this;
    }

    // The query string for this request, e.g. select=id,name&business_id=eq.X&order=name.asc.nullslast
    QUrlQuery toUrlQuery(bool includeSelect = true) const;
};

} // namespace ledgora
