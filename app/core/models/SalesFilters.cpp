#include "core/models/SalesFilters.h"

#include <QStringView>

namespace ledgora {

namespace {

// The calendar day of a moment in local time. Records hold local date-times already, so the
// usual case reads the day without a time-zone conversion; that keeps a 50,000-sale filter cheap.
QDate localDate(const QDateTime &moment)
{
    if (moment.timeSpec() == Qt::LocalTime)
        return moment.date();
    return moment.toLocalTime().date();
}

// Whether a sale happened at or after `start`. Whole days before or after the start's day are
// decided by the date alone; only the start's own day needs the full comparison.
bool notBefore(const QDateTime &moment, const QDateTime &start, const QDate &startDay)
{
    const QDate day = localDate(moment);
    if (day != startDay)
        return day > startDay;
    return moment >= start;
}

// Trimmed and lower-cased; a code that is both already (most barcodes) is shared, not copied.
QString normalizedCode(const QString &code)
{
    QString normalized = code.trimmed();
    if (!normalized.isLower())
        normalized = std::move(normalized).toLower();
    return normalized;
}

} // namespace

bool sameDay(const QDateTime &a, const QDateTime &b)
{
    return localDate(a) == localDate(b);
}

QString salesQuery(const QString &fieldText)
{
    return fieldText.trimmed().toLower();
}

bool productMatchesQuery(const Product &product, const QString &query)
{
    if (query.isEmpty())
        return true;
    return product.name.toLower().contains(query) || product.sku.toLower().contains(query)
        || product.barcode.toLower().contains(query);
}

qsizetype findProductIndexByCode(const QList<Product> &products, const QString &branchId,
                                 const QString &code)
{
    const QString wanted = normalizedCode(code);
    // An empty code is no code: it would otherwise pick the first product without a barcode.
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < products.size(); ++i) {
        const Product &product = products[i];
        if (product.branch_id != branchId)
            continue;
        if (normalizedCode(product.barcode) == wanted || normalizedCode(product.sku) == wanted)
            return i;
    }
    return -1;
}

ProductCodeIndex::ProductCodeIndex(const QList<Product> &products, const QString &branchId)
    : m_data(products.constData())
    , m_size(products.size())
    , m_branchId(branchId)
{
    m_first.reserve(products.size() * 2);
    for (qsizetype i = 0; i < products.size(); ++i) {
        const Product &product = products[i];
        if (product.branch_id != branchId)
            continue;
        // Walking in list order and keeping the first entry of a code gives the first product
        // that matches by either field, as the linear search does.
        for (const QString &field : {product.barcode, product.sku}) {
            const QString key = normalizedCode(field);
            if (!key.isEmpty() && !m_first.contains(key))
                m_first.insert(key, i);
        }
    }
}

qsizetype ProductCodeIndex::find(const QString &code) const
{
    const QString wanted = normalizedCode(code);
    if (wanted.isEmpty())
        return -1;
    return m_first.value(wanted, -1);
}

bool ProductCodeIndex::isFor(const QList<Product> &products, const QString &branchId) const
{
    return m_data == products.constData() && m_size == products.size() && m_branchId == branchId;
}

QString historyPeriodName(HistoryPeriod period)
{
    switch (period) {
    case HistoryPeriod::Daily:
        return QStringLiteral("Daily");
    case HistoryPeriod::Weekly:
        return QStringLiteral("Weekly");
    case HistoryPeriod::Monthly:
        return QStringLiteral("Monthly");
    case HistoryPeriod::Yearly:
        return QStringLiteral("Yearly");
    }
    return QStringLiteral("Daily");
}

HistoryPeriod historyPeriodFromName(const QString &name)
{
    for (HistoryPeriod period : historyPeriods()) {
        if (historyPeriodName(period) == name)
            return period;
    }
    return HistoryPeriod::Daily;
}

const QList<HistoryPeriod> &historyPeriods()
{
    static const QList<HistoryPeriod> periods{HistoryPeriod::Daily,
                                              HistoryPeriod::Weekly,
                                              HistoryPeriod::Monthly,
                                              HistoryPeriod::Yearly};
    return periods;
}

QDateTime historyPeriodStart(HistoryPeriod period, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    switch (period) {
    case HistoryPeriod::Daily:
        return today.startOfDay();
    case HistoryPeriod::Weekly:
        // Seven times 24 hours, not seven calendar days: across a clock change the start keeps
        // the exact distance, not the clock time.
        return local.addSecs(-7 * 24 * 3600);
    case HistoryPeriod::Monthly:
        return QDate(today.year(), today.month(), 1).startOfDay();
    case HistoryPeriod::Yearly:
        return QDate(today.year(), 1, 1).startOfDay();
    }
    return today.startOfDay();
}

std::vector<qsizetype> filterHistorySales(const QList<SaleTransaction> &sales,
                                          const QString &branchId,
                                          HistoryPeriod period,
                                          std::optional<QDate> chosenDay,
                                          const QDateTime &now)
{
    std::vector<qsizetype> kept;
    if (chosenDay) {
        for (qsizetype i = 0; i < sales.size(); ++i) {
            const SaleTransaction &sale = sales[i];
            if (sale.branch_id == branchId && localDate(sale.created_at) == *chosenDay)
                kept.push_back(i);
        }
        return kept;
    }
    const QDateTime start = historyPeriodStart(period, now);
    const QDate startDay = localDate(start);
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const SaleTransaction &sale = sales[i];
        if (sale.branch_id == branchId && notBefore(sale.created_at, start, startDay))
            kept.push_back(i);
    }
    return kept;
}

std::vector<qsizetype> filterReportSales(const QList<SaleTransaction> &sales,
                                         const QString &branchId,
                                         const QDateTime &now,
                                         bool cashierOnly,
                                         const QString &userId)
{
    std::vector<qsizetype> kept;
    const QDate today = localDate(now);
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const SaleTransaction &sale = sales[i];
        if (sale.branch_id != branchId || localDate(sale.created_at) != today)
            continue;
        if (cashierOnly && sale.cashier_id != userId)
            continue;
        kept.push_back(i);
    }
    return kept;
}

QString itemCountText(int count)
{
    return QStringLiteral("%1 item%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace ledgora
