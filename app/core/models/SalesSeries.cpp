#include "core/models/SalesSeries.h"

#include <QHash>

#include <algorithm>

namespace ledgora {

namespace {

// The sale's moment in local time. Records hold local date-times already: reading their date and
// time then needs no time-zone conversion, which would cost more than the rest of a chart.
QDateTime local(const QDateTime &moment)
{
    return moment.timeSpec() == Qt::LocalTime ? moment : moment.toLocalTime();
}

// At or after `start`: whole days are decided by the date alone, the start's own day by the time.
bool notBefore(const QDateTime &moment, const QDateTime &start)
{
    const QDateTime at = local(moment);
    const QDate day = at.date();
    const QDate startDay = start.date();
    if (day != startDay)
        return day > startDay;
    return moment >= start;
}

} // namespace

std::vector<qsizetype> chartSales(const QList<SaleTransaction> &sales, const QString &branchId,
                                  const QDateTime &from, bool cashierOnly, const QString &userId)
{
    std::vector<qsizetype> kept;
    const QDateTime start = local(from);
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const SaleTransaction &sale = sales[i];
        if (sale.branch_id != branchId || !sale.created_at.isValid())
            continue;
        if (!notBefore(sale.created_at, start))
            continue;
        if (cashierOnly && sale.cashier_id != userId)
            continue;
        kept.push_back(i);
    }
    return kept;
}

QDateTime salesPerDayStart(const QDate &today, int days)
{
    return today.addDays(-(days - 1)).startOfDay();
}

std::vector<DayTotal> salesPerDay(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept,
                                  const QDate &today, int days)
{
    std::vector<DayTotal> series(size_t(std::max(days, 0)));
    const QDate first = today.addDays(-(days - 1));
    for (int i = 0; i < days; ++i)
        series[size_t(i)].day = first.addDays(i);
    for (qsizetype position : kept) {
        const SaleTransaction &sale = sales[position];
        const qint64 index = first.daysTo(local(sale.created_at).date());
        if (index < 0 || index >= days)
            continue;
        series[size_t(index)].total += sale.netTotal();
        ++series[size_t(index)].sales;
    }
    return series;
}

std::vector<HourTotal> salesByHour(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept)
{
    std::vector<HourTotal> series(24);
    for (int h = 0; h < 24; ++h)
        series[size_t(h)].hour = h;
    for (qsizetype position : kept) {
        const SaleTransaction &sale = sales[position];
        const int hour = local(sale.created_at).time().hour();
        if (hour < 0 || hour > 23)
            continue;
        series[size_t(hour)].total += sale.netTotal();
        ++series[size_t(hour)].sales;
    }
    return series;
}

std::vector<ProductTotal> topProducts(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept,
                                      int limit)
{
    QHash<QString, qsizetype> index;
    std::vector<ProductTotal> totals;
    for (qsizetype position : kept) {
        const SaleTransaction &sale = sales[position];
        for (const SaleLine &line : sale.lines) {
            // Net of returns; a line taken back in full is no longer a product sold.
            const int returned = sale.returns.isEmpty() ? 0 : sale.returnedQuantity(line.id);
            const int units = line.quantity - returned;
            if (returned > 0 && units <= 0)
                continue;
            auto it = index.constFind(line.product_name);
            if (it == index.constEnd()) {
                it = index.insert(line.product_name, qsizetype(totals.size()));
                totals.push_back({line.product_name, 0.0, 0});
            }
            ProductTotal &total = totals[size_t(*it)];
            total.revenue += line.unit_price * units;
            total.units += units;
        }
    }
    std::sort(totals.begin(), totals.end(), [](const ProductTotal &a, const ProductTotal &b) {
        return a.revenue != b.revenue ? a.revenue > b.revenue : a.name < b.name;
    });
    if (limit >= 0 && totals.size() > size_t(limit))
        totals.resize(size_t(limit));
    return totals;
}

std::vector<MethodTotal> paymentMethods(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &kept)
{
    // A method is one bar whatever its letter case ("credit" and "Credit"), named as checkout names
    // it, or as first seen when checkout has no such method.
    static const QStringList named{QStringLiteral("Cash"), QStringLiteral("Bank Transfer"),
                                   QStringLiteral("Card / POS"), QStringLiteral("Credit")};
    QHash<QString, qsizetype> index;
    std::vector<MethodTotal> totals;
    for (qsizetype position : kept) {
        const SaleTransaction &sale = sales[position];
        QString method = sale.payment_method.trimmed();
        if (method.isEmpty())
            method = QStringLiteral("Unknown");
        const QString key = method.toCaseFolded();
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            for (const QString &name : named) {
                if (name.toCaseFolded() == key)
                    method = name;
            }
            it = index.insert(key, qsizetype(totals.size()));
            totals.push_back({method, 0.0, 0});
        }
        totals[size_t(*it)].total += sale.netTotal();
        ++totals[size_t(*it)].sales;
    }
    std::sort(totals.begin(), totals.end(), [](const MethodTotal &a, const MethodTotal &b) {
        return a.total != b.total ? a.total > b.total : a.method < b.method;
    });
    return totals;
}

} // namespace ledgora
