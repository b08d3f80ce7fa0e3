#pragma once

#include "core/models/Records.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace ledgora {

// Which products, sales and report rows the till, History and Reports show. Everything here is
// plain data in, positions out: the screens keep a shallow copy of the store's list and the
// positions into it, so that 50,000 sales are filtered without copying a single record.

// True when both moments fall on the same calendar day in local time.
bool sameDay(const QDateTime &a, const QDateTime &b);

// --- the till ---

// The live filter of the scan field: the query is the field's text trimmed and lower-cased; a
// product shows when the query is empty or its name, SKU or barcode contains it in any letter case.
QString salesQuery(const QString &fieldText);
bool productMatchesQuery(const Product &product, const QString &query);

// A barcode or SKU typed or scanned at the till: the first product of the branch, in list order,
// whose barcode or SKU equals the code, both trimmed and compared without letter case. A product
// that matches by SKU wins over a later one that matches by barcode. -1 when none matches or the
// code is blank.
qsizetype findProductIndexByCode(const QList<Product> &products, const QString &branchId,
                                 const QString &code);

// The same match as findProductIndexByCode, answered from a table made once per product list and
// branch: a scan then costs one hash lookup however large the branch is.
class ProductCodeIndex
{
public:
    ProductCodeIndex() = default;
    ProductCodeIndex(const QList<Product> &products, const QString &branchId);

    // The position in the list the index was made from, or -1.
    qsizetype find(const QString &code) const;
    // Whether the index was made from this very list (same storage and size) and branch.
    bool isFor(const QList<Product> &products, const QString &branchId) const;

private:
    QHash<QString, qsizetype> m_first; // trimmed, lower-cased code -> first position
    const Product *m_data = nullptr;
    qsizetype m_size = -1;
    QString m_branchId;
};

// --- History ---

enum class HistoryPeriod { Daily, Weekly, Monthly, Yearly };

// "Daily", "Weekly", "Monthly", "Yearly" and back; unknown texts read as Daily.
QString historyPeriodName(HistoryPeriod period);
HistoryPeriod historyPeriodFromName(const QString &name);
const QList<HistoryPeriod> &historyPeriods();

// The first moment of a period: today at 00:00, exactly seven days (7 x 24 hours) before now,
// the first of this month at 00:00, or 1 January of this year at 00:00 (local time).
QDateTime historyPeriodStart(HistoryPeriod period, const QDateTime &now);

// Positions in `sales` of the branch's sales that History shows, in list order: those of the
// chosen day when one is set, otherwise those not before the period's start (later sales stay).
std::vector<qsizetype> filterHistorySales(const QList<SaleTransaction> &sales,
                                          const QString &branchId,
                                          HistoryPeriod period,
                                          std::optional<QDate> chosenDay,
                                          const QDateTime &now);

// --- the daily report ---

// Positions in `sales` of the branch's sales made today; a cashier sees only their own.
std::vector<qsizetype> filterReportSales(const QList<SaleTransaction> &sales,
                                         const QString &branchId,
                                         const QDateTime &now,
                                         bool cashierOnly,
                                         const QString &userId);

// "1 item", "3 items".
QString itemCountText(int count);

} // namespace ledgora
