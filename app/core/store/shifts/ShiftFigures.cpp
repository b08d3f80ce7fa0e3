/*
 * Decides which sales and returns count towards a till shift and adds them up for its report,
 * ending with the cash that should be in the drawer. Returns are tested apart from their sale, so
 * one can count in this shift although the sale belongs to an earlier one. Nothing is kept between
 * calls; the result depends on the arguments alone.
 */
#include "core/store/shifts/ShiftFigures.h"

#include <algorithm>

namespace ledgora {

namespace {

QString method(const QString &text)
{
    return text.trimmed().toLower();
}

bool withinShift(const QDateTime &at, const TillShift &shift, const QDateTime &now)
{
    if (!at.isValid() || at < shift.opened_at)
        return false;
    // Both ends are inclusive. For an open shift the end never falls before the opening, even when
    // the clock was set back since.
    return at <= (shift.isOpen() ? std::max(now, shift.opened_at) : shift.closed_at);
}

} // namespace

bool saleInShift(const SaleTransaction &sale, const TillShift &shift, const QDateTime &now)
{
    // A filed shift id decides alone: cashier, branch and time are compared only when it is empty.
    if (!sale.shift_id.isEmpty())
        return sale.shift_id == shift.id;
    return sale.cashier_id == shift.user_id && sale.branch_id == shift.branch_id
           && withinShift(sale.created_at, shift, now);
}

bool returnInShift(const SaleReturnRecord &back, const SaleTransaction &sale, const TillShift &shift,
                   const QDateTime &now)
{
    if (!back.shift_id.isEmpty())
        return back.shift_id == shift.id;
    return back.returned_by == shift.user_id && sale.branch_id == shift.branch_id
           && withinShift(back.created_at, shift, now);
}

ShiftFigures shiftFigures(const TillShift &shift, const QList<SaleTransaction> &sales,
                          const QDateTime &now)
{
    ShiftFigures f;
    f.opening_float = shift.opening_float;
    for (const SaleTransaction &sale : sales) {
        if (sale.branch_id != shift.branch_id)
            continue;
        if (saleInShift(sale, shift, now)) {
            const double total = sale.total();
            // A method that matches none of the three names, an empty one included, lands in
            // card_sales, so totalSales misses no counted sale.
            const QString how = method(sale.payment_method);
            if (how == QStringLiteral("cash"))
                f.cash_sales += total;
            else if (how == QStringLiteral("bank transfer"))
                f.transfer_sales += total;
            else if (how == QStringLiteral("credit"))
                f.credit_sales += total;
            else
                f.card_sales += total;
            ++f.sale_count;
            if (sale.receipt_no > 0) {
                // 0 means no number yet, so the first numbered sale must replace it; std::min
                // would keep the 0.
                f.first_receipt_no = f.first_receipt_no == 0 ? sale.receipt_no
                                                             : std::min(f.first_receipt_no, sale.receipt_no);
                f.last_receipt_no = std::max(f.last_receipt_no, sale.receipt_no);
            } else {
                ++f.waiting_sales;
            }
        }
        for (const SaleReturnRecord &back : sale.returns) {
            if (!returnInShift(back, sale, shift, now))
                continue;
            ++f.return_count;
            if (method(back.refund_method) == QStringLiteral("cash"))
                f.cash_refunds += back.refund_amount;
            else
                f.other_refunds += back.refund_amount;
        }
    }
    for (const TillCashMove &move : shift.moves) {
        if (move.kind == QStringLiteral("in"))
            f.pay_ins += move.amount;
        else
            f.pay_outs += move.amount;
    }
    // Float 100, cash sales 250, cash refunds 30, pay-ins 20 and pay-outs 50 give 290.
    f.expected_cash = f.opening_float + f.cash_sales - f.cash_refunds + f.pay_ins - f.pay_outs;
    return f;
}

} // namespace ledgora
