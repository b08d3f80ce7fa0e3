#pragma once

#include "core/models/Records.h"

#include <optional>

namespace ledgora {

// The cash a customer hands over for a cash sale, and the change due. Amounts are compared in
// whole cents, so that 10.10 received for a total of 10.1 (or a total summed from prices in
// floating point) is exact, never a cent short.
namespace CashTendered {

// The amount in whole cents, rounded (NaN is 0; amounts beyond 9 x 10^16 are held at that).
qint64 cents(double amount);

// The most a till takes as cash received (what the backend stores).
constexpr double maxReceived = 1e12;

// True when `received` covers `total`.
bool covers(double received, double total);

// What goes back to the customer: received less total, to the cent; nothing when the amount does
// not cover the total.
std::optional<double> changeDue(double received, double total);

// The change given for a stored sale: nothing when the sale carries no amount received.
std::optional<double> changeGiven(const SaleTransaction &sale);

} // namespace CashTendered

} // namespace ledgora
