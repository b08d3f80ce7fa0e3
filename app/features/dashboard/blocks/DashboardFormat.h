#pragma once

#include <QDateTime>
#include <QString>

namespace ledgora {

// How the dashboard writes money, numbers and times, and how it reads what the user typed.
// Every amount of money in the program goes through money(); every typed amount through number()
// and every typed quantity through integer(), so that the thousands separators the money fields
// insert while typing never change a value.
class DashboardFormat
{
public:
    // The currency symbol, "-" for a negative value, the whole part grouped by "," in threes and,
    // only when the value has a fractional part, "." and two decimals: 1234.5 -> "₦1,234.50",
    // -50 -> "₦-50", 2.999 -> "₦3.00".
    static QString money(double value, const QString &currencySymbol);

    // A typed amount: commas and blanks are dropped, the rest is read as a decimal number
    // (sign, digits, fraction, exponent); anything else, the empty text included, is 0.
    static double number(const QString &text);
    // A typed quantity: commas and blanks are dropped, the rest is read as a whole number with an
    // optional sign; anything else (empty, a decimal point, letters, out of range) is 0.
    static int integer(const QString &text);

    // 2024-03-07, 09:05 and "2024-03-07 09:05", in the local time the value is held in.
    static QString date(const QDateTime &t);
    static QString time(const QDateTime &t);
    static QString dateTime(const QDateTime &t);
};

} // namespace ledgora
