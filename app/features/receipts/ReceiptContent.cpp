/*
 * Turns a sale into the finished texts of its receipt, so that whatever shows or prints it has no
 * amounts left to format. The overload that takes a store looks up the branch, adds up the sale's
 * repayments and hands them to the other one, which does the formatting from its arguments. Only
 * the currency code is filled in after that call. Texts that do not apply to the sale are left
 * empty.
 */
#include "features/receipts/ReceiptContent.h"

#include "core/models/CashTendered.h"
#include "core/store/AppStore.h"
#include "core/store/customers/CreditFigures.h"
#include "features/dashboard/blocks/DashboardFormat.h"

namespace ledgora {

ReceiptContent receiptContent(const SaleTransaction &sale, const QString &businessName,
                              const QString &businessAddress, const BranchRecord &branch,
                              const QString &currencySymbol, double paidSoFar)
{
    // A right-to-left symbol (د.إ) is isolated, so that the amount after it stays after it on the
    // page instead of being drawn into the symbol's direction.
    bool rightToLeft = false;
    for (const QChar c : currencySymbol)
        rightToLeft = rightToLeft || c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    const QString symbol = rightToLeft ? QChar(0x2068) + currencySymbol + QChar(0x2069) : currencySymbol;
    const auto money = [&symbol](double value) { return DashboardFormat::money(value, symbol); };
    ReceiptContent receipt;
    // Kept as it was passed in, without the isolate marks that the amounts may carry around it.
    receipt.currencySymbol = currencySymbol;
    receipt.businessName = businessName.trimmed();
    receipt.businessAddress = businessAddress.trimmed();
    receipt.branchName = branch.name.trimmed();
    receipt.branchAddress = branch.address.trimmed();
    receipt.receiptNo = sale.receipt_no;
    // A sale without a number is shown by the first 8 characters of its id in capitals:
    // "3f9a01bc-77d2" gives "3F9A01BC".
    if (sale.receipt_no <= 0)
        receipt.saleShortId = sale.id.left(8).toUpper();
    receipt.dateTime = DashboardFormat::dateTime(sale.created_at.toLocalTime());
    receipt.cashier = sale.cashier_name;
    for (const SaleLine &line : sale.lines) {
        receipt.lines.append({line.product_name,
                              QString::number(line.quantity) + QStringLiteral(" × ") + money(line.unit_price),
                              money(line.unit_price * line.quantity)});
    }
    receipt.total = money(sale.total());
    // The lines of all returns go into one list, so a product taken back in two returns is listed
    // twice.
    for (const SaleReturnRecord &back : sale.returns) {
        for (const SaleReturnLine &line : back.lines) {
            receipt.returnedLines.append({line.product_name,
                                          QString::number(line.quantity) + QStringLiteral(" × ") + money(line.unit_price),
                                          money(-line.unit_price * line.quantity)});
        }
    }
    // Any return brings a net total, even when no money was paid back; the refund is written only
    // for an amount above half a cent.
    if (!sale.returns.isEmpty()) {
        receipt.netTotal = money(sale.netTotal());
        if (aboveHalfCent(sale.refundedAmount()))
            receipt.refunded = money(sale.refundedAmount());
    }
    receipt.paymentMethod = sale.payment_method;
    // cash_received is read without a check of its own: changeGiven may give a value only for a
    // sale that has it.
    if (const std::optional<double> change = CashTendered::changeGiven(sale)) {
        receipt.cashReceived = money(*sale.cash_received);
        receipt.change = money(*change);
    }

    const bool credit = isCreditSale(sale);
    // Name and phone are chosen separately, so a credit sale that has only a credit customer's
    // name still takes its phone from customer_phone.
    const QString name = credit && !sale.credit_customer_name.isEmpty() ? sale.credit_customer_name : sale.customer_name;
    const QString phone = credit && !sale.credit_customer_phone.isEmpty() ? sale.credit_customer_phone
                                                                          : sale.customer_phone;
    if (!name.trimmed().isEmpty() || !phone.trimmed().isEmpty()) {
        QStringList parts;
        if (!name.trimmed().isEmpty())
            parts.append(name.trimmed());
        if (!phone.trimmed().isEmpty())
            parts.append(phone.trimmed());
        receipt.customer = parts.join(QStringLiteral(" • "));
    }
    // The returns come off the debt before the repayments do: a total of 100 with a debtReduction
    // of 30 passes 70 to creditBalance, next to what was paid.
    if (credit)
        receipt.stillOwed = money(creditBalance(sale.total() - sale.debtReduction(), paidSoFar));
    return receipt;
}

ReceiptContent receiptContent(const AppStore &store, const SaleTransaction &sale)
{
    const BusinessStore &business = store.business();
    // A branch that is not found gives a null pointer; an empty record then takes its place, so
    // the receipt is still made.
    const BranchRecord *branch = business.branchById(sale.branch_id);
    double paid = 0.0;
    for (const CreditPaymentRecord &payment : store.customers().creditPaymentsForSale(sale.id))
        paid += payment.amount;
    ReceiptContent receipt = receiptContent(sale, business.business_name, business.business_address,
                                            branch ? *branch : BranchRecord{}, business.currencySymbol(), paid);
    receipt.currencyCode = business.currency ? business.currency->currency_code : QString();
    return receipt;
}

} // namespace ledgora
