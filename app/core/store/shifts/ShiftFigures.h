#pragma once

#include "core/models/Records.h"
#include "core/store/local/ShiftOutbox.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace ledgora {

// What a shift report shows, from the sales and returns the till holds and the shift's own moves.
// Cash in the drawer: opening float + cash sales - cash refunds + pay-ins - pay-outs. Sales by
// transfer, card or on credit move no cash, nor does the part of a return that came off a debt.
struct ShiftFigures
{
    double opening_float = 0.0;
    double cash_sales = 0.0;
    double transfer_sales = 0.0;
    double card_sales = 0.0;
    double credit_sales = 0.0;
    int sale_count = 0;
    double cash_refunds = 0.0;
    double other_refunds = 0.0;
    int return_count = 0;
    double pay_ins = 0.0;
    double pay_outs = 0.0;
    double expected_cash = 0.0;
    qint64 first_receipt_no = 0; // 0 when no sale of the shift has a number yet
    qint64 last_receipt_no = 0;
    int waiting_sales = 0; // sales still on this till, without a receipt number

    double totalSales() const { return cash_sales + transfer_sales + card_sales + credit_sales; }
};

// Whether a sale belongs to the shift: the backend filed it there, or (not yet filed) the shift's
// user sold it on the shift's branch while it was open.
bool saleInShift(const SaleTransaction &sale, const TillShift &shift, const QDateTime &now);
bool returnInShift(const SaleReturnRecord &back, const SaleTransaction &sale, const TillShift &shift,
                   const QDateTime &now);

// The figures of a shift; an open shift is counted up to `now`.
ShiftFigures shiftFigures(const TillShift &shift, const QList<SaleTransaction> &sales,
                          const QDateTime &now);

} // namespace ledgora
