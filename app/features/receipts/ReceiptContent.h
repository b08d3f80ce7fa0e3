#pragma once

#include "core/models/Records.h"
#include "AppExport.h"

#include <QList>
#include <QString>

namespace ledgora {

class AppStore;

// The texts of one sale's receipt, money already written with the business's currency symbol.
struct ReceiptContent
{
    struct Line
    {
        QString name;
        QString quantityTimesPrice; // "2 × ₦5"
        QString total;              // "₦10"
    };

    QString businessName;
    QString businessAddress;
    QString branchName;
    QString branchAddress;
    qint64 receiptNo = 0; // 0: not numbered yet
    QString saleShortId;  // a sale not numbered yet: the start of its id, to find it by later
    QString dateTime;     // "2024-03-18 14:00"
    QString cashier;
    QList<Line> lines;
    QString total; // the sale as it was rung up
    // After items were taken back: each returned line ("1 × ₦5", "-₦5"), and what the sale comes
    // to without them. Empty when nothing came back.
    QList<Line> returnedLines;
    QString netTotal;
    QString refunded; // what the returns paid back, when they paid anything
    QString paymentMethod;
    // A cash sale with the amount handed over: that amount and the change given; else empty.
    QString cashReceived;
    QString change;
    QString customer;  // empty when the sale names none; "Ada Obi • 0803"
    QString stillOwed; // credit sales only: what is left to pay after the repayments and returns
    // The currency the amounts are written in: a receipt printer without the symbol prints the code.
    QString currencySymbol; // "₦"
    QString currencyCode;   // "NGN"; empty when the store does not know it
};

// The receipt of `sale` with the given business details and repayments so far (credit sales).
LEDGORA_APP_EXPORT ReceiptContent receiptContent(const SaleTransaction &sale, const QString &businessName,
                                                 const QString &businessAddress, const BranchRecord &branch,
                                                 const QString &currencySymbol, double paidSoFar);
// The same, with the details the store holds.
LEDGORA_APP_EXPORT ReceiptContent receiptContent(const AppStore &store, const SaleTransaction &sale);

} // namespace ledgora
