#pragma once

#include "core/models/Records.h"

#include <QList>

namespace ledgora {

class AppStore;

// Customers and credit: the customers of every branch and the payments made against credit
// sales. The customer operations (updateCustomer, salesForCustomer, customerTotalSpent, ...) and
// the credit operations (creditPaymentsForSale, creditBalanceForSale, recordCreditPayment, ...)
// belong here. The credit sales themselves are sales, kept by the till.
class CustomerStore
{
public:
    explicit CustomerStore(AppStore &store);

    // --- state ---
    QList<PersonRecord> customers;
    QList<CreditPaymentRecord> credit_payments; // newest first

    // --- views, recomputed on every call ---
    QList<PersonRecord> branchCustomers() const;
    // The branch's sales whose payment method, in any letter case, is "credit".
    QList<SaleTransaction> branchCreditSales() const;

    void clear();

private:
    AppStore &m_store;
};

} // namespace ledgora
