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

double SaleTransaction::returnedAmount() const
{
    double sum = 0.0;
    for (const SaleReturnRecord &back : returns) {
        for (const SaleReturnLine &line : back.lines)
            sum += line.unit_price * line.quantity;
    }
    return sum;
}

double SaleTransaction::netTotal() const
{
    return returns.isEmpty() ? total() : total() - returnedAmount();
}

double SaleTransaction::netCost() const
{
    double cost = totalCost();
    for (const SaleReturnRecord &back : returns) {
        for (const SaleReturnLine &line : back.lines) {
            if (line.restocked)
                cost -= line.unit_cost * line.quantity;
        }
    }
    return cost;
}

double SaleTransaction::profit() const
{
    return netTotal() - netCost();
}

double SaleTransaction::debtReduction() const
{
    double sum = 0.0;
    for (const SaleReturnRecord &back : returns)
        sum += back.debt_reduction;
    return sum;
}

double SaleTransaction::refundedAmount() const
{
    double sum = 0.0;
    for (const SaleReturnRecord &back : returns)
        sum += back.refund_amount;
    return sum;
}

int SaleTransaction::returnedQuantity(const QString &lineId) const
{
    int count = 0;
    if (lineId.isEmpty())
        return count;
    for (const SaleReturnRecord &back : returns) {
        for (const SaleReturnLine &line : back.lines) {
            if (line.sale_item_id == lineId)
                count += line.quantity;
        }
    }
    return count;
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
