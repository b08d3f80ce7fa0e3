#pragma once

#include "Config.h"

#include <pqxx/pqxx>

#include <ostream>
#include <string>

namespace ledgora::seed {

// `seed-demo`: the Demo Shop business with two branches, an owner, a manager and a cashier,
// suppliers, products with barcodes, customers, stock receipts, expenses and 90 days of sales
// with credit sales and repayments. Accounts are made as a sign-up makes them; everything else
// is written as the demo users (role authenticated, their claims set), so row security and the
// procedures check it as they check the app. Only the timestamps are moved into the past
// afterwards, as the database owner, since the procedures stamp rows with the current time.
//
// With scale > 1 the extra products and sales are bulk-inserted as the database owner in the
// same transaction (set-based SQL, seconds instead of minutes for 50,000 sales); their sales do
// not lower stock.
//
// Logins go to `out` as "ROLE EMAIL PASSWORD" lines, with passwords made at random for this
// database; progress to `log`. The passwords exist only in that output (scripts/local-backend
// keeps it owner-only in the stack's folder). When Demo Shop already exists nothing is written
// and nothing is printed to `out`.
int runSeedDemo(const Settings &settings, std::ostream &out, std::ostream &log);

// Adds about 1000 × (scale − 1) sales and 60 × (scale − 1) products to the business.
void addScaledData(pqxx::transaction_base &tx,
                   const std::string &businessId,
                   const std::string &mainBranchId,
                   const std::string &secondBranchId,
                   const std::string &cashierId,
                   const std::string &ownerId,
                   int scale,
                   std::ostream &log);

} // namespace ledgora::seed
