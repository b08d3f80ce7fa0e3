#include "core/models/CashTendered.h"

#include <QtMath>

#include <cmath>

namespace ledgora::CashTendered {

qint64 cents(double amount)
{
    // Far beyond any till's money, and beyond what a whole number of cents holds: saturated.
    constexpr double limit = 9e16;
    if (std::isnan(amount))
        return 0;
    if (amount >= limit || amount <= -limit)
        return amount > 0 ? qint64(limit) * 100 : -qint64(limit) * 100;
    return qint64(std::llround(amount * 100.0));
}

bool covers(double received, double total)
{
    return cents(received) >= cents(total);
}

std::optional<double> changeDue(double received, double total)
{
    if (!std::isfinite(received) || !covers(received, total))
        return std::nullopt;
    return double(cents(received) - cents(total)) / 100.0;
}

std::optional<double> changeGiven(const SaleTransaction &sale)
{
    if (!sale.cash_received)
        return std::nullopt;
    // A price raised on the backend before the sale arrived can leave the stored total above what
    // was taken; the change handed out was never below nothing.
    return changeDue(*sale.cash_received, sale.total()).value_or(0.0);
}

} // namespace ledgora::CashTendered
