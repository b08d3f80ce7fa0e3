#pragma once

#include "core/models/Records.h"

namespace ledgora {

// Credit sales and what is left to pay on them. Amounts are sums of doubles, so they are compared
// with half a cent of tolerance, never for equality.

// Half a cent: a balance at or below it is settled; a payment may exceed the balance by it.
inline constexpr double creditTolerance = 0.005;

// A sale whose payment method, in any letter case, is "credit".
bool isCreditSale(const SaleTransaction &sale);

// What is left of a total after the payments, never below 0 (a sale paid beyond its total owes
// nothing).
double creditBalance(double total, double paid);

// Settled: the balance is at most half a cent. Active otherwise.
inline bool isCreditSettled(double balance)
{
    return balance <= creditTolerance;
}

// The smallest repayment the backend stores.
inline constexpr double minimumCreditPayment = 0.01;

// An amount owed or paid that counts: more than half a cent (0.0000001 left over by adding
// doubles does not).
inline bool aboveHalfCent(double amount)
{
    return amount > creditTolerance;
}

// A repayment the remaining balance allows: at most the balance plus half a cent.
inline bool paymentFitsBalance(double amount, double balance)
{
    return amount <= balance + creditTolerance;
}

} // namespace ledgora
