#pragma once

#include "core/models/Records.h"

#include <QString>

namespace ledgora {

// Which sales belong to a customer. Sales are not tied to customers by the customer id alone: a
// sale belongs to a customer when
//   a. its customer_id is set and is the customer's id; or else
//   b. the customer has a phone key: the sale's phone (customer_phone, or credit_customer_phone
//      when that is empty) has the same key. Names are not compared then; or else
//   c. the customer has no phone: the sale's name (customer_name, or credit_customer_name when
//      that is empty), trimmed and lower-cased, equals the customer's, which is not empty.
// The branch is not looked at here; the store only offers the active branch's sales.

// A phone's key: trimmed, lower-cased, without white space, hyphens, brackets and plus signs.
// Every other character (digits, dots, slashes, letters) stays. Blank gives the empty key.
QString customerKey(const QString &phone);

// A name as the rules compare it: trimmed and lower-cased.
QString customerMatchName(const QString &name);

// The phone and the name a sale carries for its customer.
const QString &salePhone(const SaleTransaction &sale);
const QString &saleName(const SaleTransaction &sale);

// The rules above for one sale; the store answers the same from an index (CustomerSalesIndex).
bool saleBelongsToCustomer(const SaleTransaction &sale, const PersonRecord &customer);

} // namespace ledgora
