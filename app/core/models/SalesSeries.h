#pragma once

#include "core/models/Records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace ledgora {

// The figures the Reports charts draw, computed from the store's sales. Days and hours are those
// of local time: a sale belongs to the calendar day and hour its moment has on this computer's
// clock. Totals are the sales' `total` (lines' price × quantity), the same figure every list shows.

// Which sales a chart counts: the branch's, from a moment on (inclusive), and, for a cashier, only
// their own. Positions into the list, in list order.
std::vector<qsizetype> chartSales(const QList<SaleTransaction> &sales, const QString &branchId,
                                  const QDateTime &from, bool cashierOnly, const QString &userId);

struct DayTotal
{
    QDate day;
    double total = 0.0;
    int sales = 0;
};
// One entry per day of the `days` days that end today (oldest first), days without a sale at 0.
// Sales dated after today are left out.
std::vector<DayTotal> salesPerDay(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept,
                                  const QDate &today, int days = 30);
// The first moment the daily series counts: 00:00 local of the first of those days.
QDateTime salesPerDayStart(const QDate &today, int days = 30);

struct HourTotal
{
    int hour = 0;
    double total = 0.0;
    int sales = 0;
};
// 24 entries, hour 0 to 23.
std::vector<HourTotal> salesByHour(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept);

struct ProductTotal
{
    QString name;
    double revenue = 0.0;
    int units = 0;
};
// By product name as sold, highest revenue first (ties by name), at most `limit`.
std::vector<ProductTotal> topProducts(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept,
                                      int limit = 10);

struct MethodTotal
{
    QString method;
    double total = 0.0;
    int sales = 0;
};
// By payment method as stored (blank ones as "Unknown"), highest total first (ties by name).
std::vector<MethodTotal> paymentMethods(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept);

} // namespace ledgora
