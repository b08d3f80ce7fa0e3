#include "core/models/Records.h"

namespace ledgora {

double SaleTransaction::total() const
{
    double sum = 0.0;
    for (const SaleLine &line : lines)
        sum += line.unit_price * line.quantity;
    return sum;
}

double SaleTransaction::totalCost() const
{
    double sum = 0.0;
    for (const SaleLine &line : lines)
        sum += line.unit_cost * line.quantity;
    return sum;
}

double SaleTransaction::profit() const
{
    return total() - totalCost();
}

int SaleTransaction::itemCount() const
{
    int count = 0;
    for (const SaleLine &line : lines)
        count += line.quantity;
    return count;
}

QString CurrencyOption::label() const
{
    return currency_code + QStringLiteral(" - ") + currency_name;
}

} // namespace ledgora
