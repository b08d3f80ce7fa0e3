#pragma once

#include "core/models/Records.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace ledgora {

// Reading values out of backend rows. Reading is tolerant: a number may arrive as text, a missing
// text reads as empty and an unreadable timestamp as the present moment, so that one odd value
// never stops a whole workspace from loading. A key missing from a row reads like null.

// The value's text form: strings as they are, numbers in their shortest form, true/false,
// objects and arrays as compact JSON, and "null" for null.
QString textForm(const QJsonValue &value);

// Ids: the text form whatever the type, so a null id reads as "null".
QString asId(const QJsonValue &value);
// Null reads as the empty text.
QString asText(const QJsonValue &value);
// Null reads as the given default.
QString asTextOr(const QJsonValue &value, const QString &fallback);
// Null stays absent.
std::optional<QString> asOptionalText(const QJsonValue &value);
// Numbers as they are; other values parsed as decimal text (blanks around allowed); 0 otherwise.
double asDouble(const QJsonValue &value);
// Numbers truncated towards zero; other values parsed as whole decimal text; 0 otherwise.
int asInt(const QJsonValue &value);
// An ISO-8601 date and time in local time; the present moment when it cannot be read.
QDateTime asTimestamp(const QJsonValue &value);
// Null stays absent; anything else as asTimestamp.
std::optional<QDateTime> asOptionalTimestamp(const QJsonValue &value);

// Parses an ISO-8601 date and time (T or a blank between them). A zone or Z converts to local
// time; without one the time is taken as local already.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// Rows to records.
BranchRecord branchFromRow(const QJsonObject &row);
PersonRecord personFromRow(const QJsonObject &row);
// supplierNames: supplier id to name at load time.
Product productFromRow(const QJsonObject &row, const QHash<QString, QString> &supplierNames);
PurchaseRecord purchaseFromRow(const QJsonObject &row);
ExpenseRecord expenseFromRow(const QJsonObject &row);
SaleLine saleLineFromRow(const QJsonObject &row);
SaleTransaction saleFromRow(const QJsonObject &row, QList<SaleLine> lines);
CreditPaymentRecord creditPaymentFromRow(const QJsonObject &row);
// A sale_returns row, with its sale_return_items rows (in the order they were taken back).
SaleReturnRecord saleReturnFromRow(const QJsonObject &row, QList<SaleReturnLine> lines);
SaleReturnLine saleReturnLineFromRow(const QJsonObject &row);
AuditRecord auditFromRow(const QJsonObject &row);
// A business member with its profile (absent when it could not be read) and its login times.
EmployeeRecord employeeFromRows(const QJsonObject &member,
                                const std::optional<QJsonObject> &profile,
                                QList<QDateTime> loginHistory);

} // namespace ledgora
