#include "core/store/customers/CreditFigures.h"

namespace ledgora {

bool isCreditSale(const SaleTransaction &sale)
{
    return sale.payment_method.compare(QLatin1String("credit"), Qt::CaseInsensitive) == 0;
}

double creditBalance(double total, double paid)
{
    const double balance = total - paid;
    return balance > 0 ? balance : 0.0;
}

} // namespace ledgora
