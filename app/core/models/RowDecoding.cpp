/*
 * Builds typed records from JSON rows in three layers. textForm turns a JSON value into text; the
 * small readers above it add the handling of null, numbers and timestamps; the row functions pick
 * keys and choose a reader for each field. Timestamps go from asTimestamp to parseIsoDateTime,
 * which tries a quick hand-written reader first and a regular expression second, then checks the
 * ranges of whichever fields came out. Results are returned by value, and the only thing kept
 * between calls is the compiled pattern.
 */
#include "core/models/RowDecoding.h"

#include "core/models/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ledgora {

namespace {

// QJsonObject::value returns Undefined for a key that is not there, so both types have to count as
// null for a missing key to read like an explicit null.
bool isNull(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

// Converting a double outside int's range is undefined behaviour, so the limits are tested before
// the cast: 3000000000.0 gives 2147483647 and -2.7 gives -2.
int clampToInt(double number)
{
    // NaN compares false with everything, so it would pass both limit checks below and reach the
    // cast.
    if (std::isnan(number))
        return 0;
    number = std::trunc(number);
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

} // namespace

QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // A whole number gets no decimal point, so a numeric id 42 becomes "42" and equals the
        // same id sent as text.
        return value.toVariant().toString();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    // Reached only for a type value outside the cases above.
    return QString();
}

// Ids are compared as text elsewhere, so 7 and "7" must come out the same. Fields where a null
// should read as empty use asText instead, as customer_id does in saleFromRow.
QString asId(const QJsonValue &value)
{
    return textForm(value);
}

QString asText(const QJsonValue &value)
{
    return isNull(value) ? QString() : textForm(value);
}

// Only null or a missing key takes the fallback; an empty string is a value and stays empty.
QString asTextOr(const QJsonValue &value, const QString &fallback)
{
    return isNull(value) ? fallback : textForm(value);
}

std::optional<QString> asOptionalText(const QJsonValue &value)
{
    if (isNull(value))
        return std::nullopt;
    return textForm(value);
}

double asDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double parsed = textForm(value).trimmed().toDouble(&ok);
    return ok ? parsed : 0.0;
}

// The JSON type matters for fractions: the number 12.5 is truncated to 12, while the text "12.5"
// is not a whole number and gives 0.
int asInt(const QJsonValue &value)
{
    if (value.isDouble())
        return clampToInt(value.toDouble());
    bool ok = false;
    // Parsed wider than int so that a text such as "3000000000" is still read and then clamped,
    // instead of failing and giving 0.
    const qlonglong parsed = textForm(value).trimmed().toLongLong(&ok, 10);
    if (!ok)
        return 0;
    // A double holds whole numbers exactly up to 2^53; the rounding beyond that does no harm,
    // since such values are far outside int's range and are clamped anyway.
    return clampToInt(static_cast<double>(parsed));
}

namespace {

// The fields of an ISO-8601 date and time as written, before any check of their ranges.
struct DateTimeFields
{
    // The zeros double as the values of parts that are left out: a date alone means midnight, and
    // "10:00" has second 0.
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool zoned = false;    // Z or an offset was given
    int offsetSign = 0;    // 0 for Z, else +1 or -1
    int offsetHours = 0;
    int offsetMinutes = 0;
};

// QChar::isDigit also accepts digits of other scripts, for which subtracting '0' in twoDigits
// would give a wrong value.
bool asciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The value of the two ASCII digits at `at`, or -1.
int twoDigits(QStringView text, qsizetype at)
{
    // The length is tested before any character is read, so callers may pass a position at or past
    // the end and simply get -1.
    if (at + 2 > text.size() || !asciiDigit(text[at]) || !asciiDigit(text[at + 1]))
        return -1;
    return (text[at].unicode() - '0') * 10 + (text[at + 1].unicode() - '0');
}

// The form the backend writes, read without a regular expression: YYYY-MM-DD, T or a blank,
// hh:mm[:ss[.fraction]], then nothing, Z or an offset (±hh, ±hhmm, ±hh:mm; a blank may come
// before it). Every text it accepts is one the full pattern accepts with the same fields; for
// anything else it gives up and the full pattern decides. A load reads tens of thousands of
// these, and the pattern with its eleven captured texts took most of the time of building the
// records.
bool readCommonForm(QStringView text, DateTimeFields &fields)
{
    // 16 is the length of YYYY-MM-DDThh:mm, so every fixed position read below, up to index 15,
    // exists once this test has passed.
    if (text.size() < 16 || text[4] != u'-' || text[7] != u'-')
        return false;
    const int century = twoDigits(text, 0);
    const int yearInCentury = twoDigits(text, 2);
    fields.month = twoDigits(text, 5);
    fields.day = twoDigits(text, 8);
    const QChar separator = text[10];
    if (century < 0 || yearInCentury < 0 || fields.month < 0 || fields.day < 0
        || (separator != u'T' && separator != u't' && separator != u' '))
        return false;
    // "2024" was read as the pairs 20 and 24, giving 20 * 100 + 24.
    fields.year = century * 100 + yearInCentury;
    fields.hour = twoDigits(text, 11);
    fields.minute = twoDigits(text, 14);
    if (fields.hour < 0 || text[13] != u':' || fields.minute < 0)
        return false;
    // The first position after hh:mm; from here on the text may end, so each read is preceded by a
    // check of the length.
    qsizetype at = 16;
    if (at < text.size() && text[at] == u':') {
        fields.second = twoDigits(text, at + 1);
        if (fields.second < 0)
            return false;
        at += 3;
        if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
            ++at;
            const qsizetype digitsStart = at;
            int millisecond = 0;
            while (at < text.size() && asciiDigit(text[at])) {
                // Digits after the third are stepped over but not added, so ".123456" gives 123,
                // cut and not rounded, and a long fraction cannot overflow the int.
                if (at - digitsStart < 3)
                    millisecond = millisecond * 10 + (text[at].unicode() - '0');
                ++at;
            }
            const qsizetype digits = at - digitsStart;
            if (digits == 0)
                return false;
            for (qsizetype i = digits; i < 3; ++i)
                millisecond *= 10; // ".5" is 500 ms
            fields.millisecond = millisecond;
        }
    }
    if (at == text.size())
        return true;
    if (text[at] == u' ')
        ++at;
    // Stops a text that ends in a blank from being read past its end below. The caller trims, so
    // this matters only if the function is called with untrimmed text.
    if (at == text.size())
        return false;
    if (text[at] == u'Z' || text[at] == u'z') {
        fields.zoned = true;
        return at + 1 == text.size();
    }
    if (text[at] != u'+' && text[at] != u'-')
        return false;
    fields.zoned = true;
    fields.offsetSign = text[at] == u'-' ? -1 : 1;
    fields.offsetHours = twoDigits(text, at + 1);
    if (fields.offsetHours < 0)
        return false;
    // Steps over the sign and the two hour digits. For "+05:30" this lands on the colon, which is
    // skipped next, and 30 is read as the minutes.
    at += 3;
    if (at == text.size())
        return true;
    if (text[at] == u':')
        ++at;
    fields.offsetMinutes = twoDigits(text, at);
    // The minutes must be the last thing in the text; a lone colon after the hours makes twoDigits
    // return -1 and is refused as well.
    return fields.offsetMinutes >= 0 && at + 2 == text.size();
}

// Every form the pattern allows: a signed year of four to six digits, the date and time
// separators optional, the time and its parts optional.
bool readAnyForm(const QString &text, DateTimeFields &fields)
{
    // Static, so the pattern is compiled once, on the first call. Groups 1 to 7 are year to
    // fraction, 8 the whole zone, 9 its sign, 10 and 11 the offset's hours and minutes; the code
    // below relies on these numbers. A zone is only allowed after a time. In "20240501" the greedy
    // year first takes six digits, then backs off to 2024 so that month and day can match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ Tt](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    fields.year = match.captured(1).toInt();
    fields.month = match.captured(2).toInt();
    fields.day = match.captured(3).toInt();
    fields.hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    fields.minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    fields.second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    // Cut to three digits, then padded on the right, which gives the same milliseconds as the
    // quick reader: "5" becomes "500" and "123456" becomes "123".
    fields.millisecond = match.captured(7).isEmpty()
                             ? 0
                             : match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    fields.zoned = !match.captured(8).trimmed().isEmpty();
    // Group 9 is empty for Z, which leaves the sign and offset at 0.
    if (!match.captured(9).isEmpty()) {
        fields.offsetSign = match.captured(9) == u'-' ? -1 : 1;
        fields.offsetHours = match.captured(10).toInt();
        fields.offsetMinutes = match.captured(11).isEmpty() ? 0 : match.captured(11).toInt();
    }
    return true;
}

} // namespace

// Both readers only split the text into fields; the checks here decide whether those fields form a
// real date, time and offset, so they apply equally whichever reader succeeded.
std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Date, then optionally a time after T or a blank, with an optional fraction and zone
    // (Z, +hh, +hhmm or +hh:mm). PostgreSQL writes "2024-05-01 10:00:00.123456+00".
    const QStringView trimmed = QStringView(text).trimmed();
    DateTimeFields fields;
    if (!readCommonForm(trimmed, fields)) {
        // The quick reader may have filled some fields before giving up, and readAnyForm does not
        // set the offset fields when there is no numeric offset, so it has to start from defaults.
        fields = DateTimeFields();
        if (!readAnyForm(trimmed.toString(), fields))
            return std::nullopt;
    }

    // Refuses days that are not in the calendar, such as 30 February.
    const QDate date(fields.year, fields.month, fields.day);
    if (!date.isValid())
        return std::nullopt;
    // Hours run from 0 to 23 and seconds from 0 to 59, so "24:00" and a leap second written as 60
    // are refused.
    const QTime time(fields.hour, fields.minute, fields.second, fields.millisecond);
    if (!time.isValid())
        return std::nullopt;

    if (!fields.zoned)
        return QDateTime(date, time, Qt::LocalTime);
    // Without this test the sum below would carry the excess into the hours, and +01:75 would pass
    // as +02:15.
    if (fields.offsetMinutes >= 60)
        return std::nullopt;
    // The sign covers hours and minutes together: -03:30 gives -(3 * 3600 + 30 * 60) = -12600
    // seconds. For Z the sign is 0 and so is the result.
    const int offsetSeconds = fields.offsetSign
                              * (fields.offsetHours * 3600 + fields.offsetMinutes * 60);
    const QDateTime instant(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!instant.isValid())
        return std::nullopt;
    // The instant stays the same, only its representation changes. Local time here is what lets
    // localDate in SalesFilters.cpp read a record's day without converting it.
    return instant.toLocalTime();
}

QDateTime asTimestamp(const QJsonValue &value)
{
    // Null becomes the empty text, which neither reader accepts, so it ends at the present moment
    // like any unreadable value.
    const QString text = isNull(value) ? QString() : textForm(value);
    if (std::optional<QDateTime> parsed = parseIsoDateTime(text))
        return *parsed;
    return Clock::now();
}

std::optional<QDateTime> asOptionalTimestamp(const QJsonValue &value)
{
    if (isNull(value))
        return std::nullopt;
    return asTimestamp(value);
}

BranchRecord branchFromRow(const QJsonObject &row)
{
    BranchRecord branch;
    branch.id = asId(row.value(QLatin1String("id")));
    branch.name = asText(row.value(QLatin1String("name")));
    branch.address = asText(row.value(QLatin1String("address")));
    return branch;
}

PersonRecord personFromRow(const QJsonObject &row)
{
    PersonRecord person;
    person.id = asId(row.value(QLatin1String("id")));
    person.branch_id = asId(row.value(QLatin1String("branch_id")));
    person.name = asText(row.value(QLatin1String("name")));
    person.phone = asText(row.value(QLatin1String("phone")));
    return person;
}

// supplierNames must be filled before products are decoded, because the name is copied into the
// product here and not looked up later.
Product productFromRow(const QJsonObject &row, const QHash<QString, QString> &supplierNames)
{
    Product product;
    product.id = asId(row.value(QLatin1String("id")));
    product.branch_id = asId(row.value(QLatin1String("branch_id")));
    product.name = asText(row.value(QLatin1String("name")));
    product.sku = asText(row.value(QLatin1String("sku")));
    product.barcode = asText(row.value(QLatin1String("barcode")));
    product.cost_price = asDouble(row.value(QLatin1String("cost_price")));
    product.selling_price = asDouble(row.value(QLatin1String("selling_price")));
    product.quantity = asInt(row.value(QLatin1String("quantity")));
    product.supplier_id = asId(row.value(QLatin1String("supplier_id")));
    // Needs supplier_id from the line above. An id that is not in the hash gives an empty name.
    product.supplier_name = supplierNames.value(product.supplier_id);
    product.photo_url = asOptionalText(row.value(QLatin1String("photo_url")));
    // Assigned only when the row has a value, so that otherwise the default set by Product
    // remains. A negative level is raised to 0.
    const QJsonValue level = row.value(QLatin1String("reorder_level"));
    if (!level.isNull() && !level.isUndefined())
        product.reorder_level = std::max(0, asInt(level));
    return product;
}

// Unlike a product, a purchase takes the supplier's name from its own row, so no name lookup is
// needed.
PurchaseRecord purchaseFromRow(const QJsonObject &row)
{
    PurchaseRecord purchase;
    purchase.id = asId(row.value(QLatin1String("id")));
    purchase.branch_id = asId(row.value(QLatin1String("branch_id")));
    purchase.product_id = asId(row.value(QLatin1String("product_id")));
    purchase.product_name = asText(row.value(QLatin1String("product_name")));
    purchase.supplier_name = asText(row.value(QLatin1String("supplier_name")));
    purchase.quantity = asInt(row.value(QLatin1String("quantity")));
    purchase.unit_cost = asDouble(row.value(QLatin1String("unit_cost")));
    purchase.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    return purchase;
}

ExpenseRecord expenseFromRow(const QJsonObject &row)
{
    ExpenseRecord expense;
    expense.id = asId(row.value(QLatin1String("id")));
    expense.branch_id = asId(row.value(QLatin1String("branch_id")));
    expense.title = asText(row.value(QLatin1String("title")));
    expense.amount = asDouble(row.value(QLatin1String("amount")));
    expense.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    return expense;
}

SaleLine saleLineFromRow(const QJsonObject &row)
{
    SaleLine line;
    line.product_name = asText(row.value(QLatin1String("product_name")));
    line.quantity = asInt(row.value(QLatin1String("quantity")));
    line.unit_price = asDouble(row.value(QLatin1String("unit_price")));
    line.unit_cost = asDouble(row.value(QLatin1String("unit_cost")));
    line.id = asId(row.value(QLatin1String("id")));
    return line;
}

// Lines come from their own rows, decoded beforehand with saleLineFromRow; they are taken by value
// so that a caller can move its list in.
SaleTransaction saleFromRow(const QJsonObject &row, QList<SaleLine> lines)
{
    SaleTransaction sale;
    sale.id = asId(row.value(QLatin1String("id")));
    sale.branch_id = asId(row.value(QLatin1String("branch_id")));
    sale.cashier_id = asId(row.value(QLatin1String("cashier_id")));
    sale.cashier_name = asText(row.value(QLatin1String("cashier_name")));
    sale.payment_method = asTextOr(row.value(QLatin1String("payment_method")), QStringLiteral("Cash"));
    // Read with asText, not asId, so a sale without a customer has an empty id and not the text
    // "null".
    sale.customer_id = asText(row.value(QLatin1String("customer_id")));
    sale.customer_name = asText(row.value(QLatin1String("customer_name")));
    sale.customer_phone = asText(row.value(QLatin1String("customer_phone")));
    sale.credit_customer_name = asText(row.value(QLatin1String("credit_customer_name")));
    sale.credit_customer_phone = asText(row.value(QLatin1String("credit_customer_phone")));
    sale.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    // Converted to qint64 directly because asInt would clamp numbers above 2147483647.
    sale.receipt_no = qint64(row.value(QLatin1String("receipt_no")).toDouble());
    sale.recorded_offline = row.value(QLatin1String("recorded_offline")).toBool();
    // Left untouched when the row has no value, which keeps "not recorded" apart from a received
    // amount of 0.
    if (const QJsonValue received = row.value(QLatin1String("cash_received")); !isNull(received))
        sale.cash_received = asDouble(received);
    sale.shift_id = asId(row.value(QLatin1String("shift_id")));
    sale.lines = std::move(lines);
    return sale;
}

CreditPaymentRecord creditPaymentFromRow(const QJsonObject &row)
{
    CreditPaymentRecord payment;
    payment.sale_id = asId(row.value(QLatin1String("sale_id")));
    payment.amount = asDouble(row.value(QLatin1String("amount")));
    payment.payment_method = asTextOr(row.value(QLatin1String("payment_method")), QStringLiteral("Cash"));
    payment.note = asText(row.value(QLatin1String("note")));
    payment.received_by_name = asText(row.value(QLatin1String("received_by_name")));
    payment.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    payment.id = asId(row.value(QLatin1String("id")));
    return payment;
}

// The three amounts are read as stored; none is derived from the others or from the lines.
SaleReturnRecord saleReturnFromRow(const QJsonObject &row, QList<SaleReturnLine> lines)
{
    SaleReturnRecord back;
    back.id = asId(row.value(QLatin1String("id")));
    back.amount = asDouble(row.value(QLatin1String("amount")));
    back.debt_reduction = asDouble(row.value(QLatin1String("debt_reduction")));
    back.refund_amount = asDouble(row.value(QLatin1String("refund_amount")));
    back.refund_method = asTextOr(row.value(QLatin1String("refund_method")), QStringLiteral("Cash"));
    back.reason = asText(row.value(QLatin1String("reason")));
    back.returned_by_name = asText(row.value(QLatin1String("returned_by_name")));
    back.returned_by = asId(row.value(QLatin1String("returned_by")));
    back.shift_id = asId(row.value(QLatin1String("shift_id")));
    back.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    back.lines = std::move(lines);
    return back;
}

SaleReturnLine saleReturnLineFromRow(const QJsonObject &row)
{
    SaleReturnLine line;
    line.sale_item_id = asId(row.value(QLatin1String("sale_item_id")));
    line.product_name = asText(row.value(QLatin1String("product_name")));
    line.quantity = asInt(row.value(QLatin1String("quantity")));
    line.unit_price = asDouble(row.value(QLatin1String("unit_price")));
    line.unit_cost = asDouble(row.value(QLatin1String("unit_cost")));
    // Accepts a JSON boolean or exactly the text "true". Null, a missing key, "TRUE" and the
    // number 1 all read as false.
    const QJsonValue restocked = row.value(QLatin1String("restocked"));
    line.restocked = restocked.isBool() ? restocked.toBool() : asText(restocked) == QLatin1String("true");
    return line;
}

AuditRecord auditFromRow(const QJsonObject &row)
{
    AuditRecord entry;
    entry.id = asId(row.value(QLatin1String("id")));
    entry.branch_id = asId(row.value(QLatin1String("branch_id")));
    entry.actor_name = asText(row.value(QLatin1String("actor_name")));
    entry.action = asText(row.value(QLatin1String("action")));
    // If details holds an object or array, its compact JSON becomes the text.
    entry.details = asText(row.value(QLatin1String("details")));
    entry.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    return entry;
}

EmployeeRecord employeeFromRows(const QJsonObject &member,
                                const std::optional<QJsonObject> &profile,
                                QList<QDateTime> loginHistory)
{
    // An empty object stands in for an absent profile: its lookups give Undefined, so name, email
    // and phone read as empty and the member still gets a record.
    const QJsonObject profileRow = profile.value_or(QJsonObject());
    EmployeeRecord employee;
    employee.user_id = asId(member.value(QLatin1String("user_id")));
    employee.full_name = asText(profileRow.value(QLatin1String("full_name")));
    employee.email = asText(profileRow.value(QLatin1String("email")));
    employee.phone = asText(profileRow.value(QLatin1String("phone")));
    employee.role = roleFromLabel(textForm(member.value(QLatin1String("role"))));
    employee.branch_id = asText(member.value(QLatin1String("branch_id")));
    // Stays absent for a null login time; asTimestamp would show the present moment as the last
    // login.
    employee.last_login_at = asOptionalTimestamp(member.value(QLatin1String("last_login_at")));
    employee.login_count = asInt(member.value(QLatin1String("login_count")));
    employee.login_history = std::move(loginHistory);
    return employee;
}

} // namespace ledgora
