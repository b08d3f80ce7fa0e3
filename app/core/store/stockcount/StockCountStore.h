#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace ledgora {

class AppStore;

// The reasons a counted difference may be put down to, as stored and as shown.
struct StockAdjustmentReason
{
    QString value; // "damaged", "expired", "theft", "found", "counting error"
    QString label; // "Damaged", ...
};
const QList<StockAdjustmentReason> &stockAdjustmentReasons();
QString stockAdjustmentReasonLabel(const QString &value);

// A count of a branch's stock (a `stock_counts` row).
struct StockCount
{
    QString id;
    QString branch_id;
    QString scope; // "all", "supplier", "low_stock"
    QString supplier_id;
    QString supplier_name;
    QString status; // "open", "applied", "cancelled"
    QString started_by_name;
    QDateTime created_at;
    QString summary;
};

// One counted product as the apply would take it (stock_count_review): the difference is the
// counted quantity less what the stock on record was when the product was counted, so what was
// sold, received or taken back since does not count as missing.
struct StockCountLine
{
    QString product_id;
    QString product_name;
    int counted_quantity = 0;
    int expected_quantity = 0;
    int difference = 0;
    double unit_cost = 0.0;
    double value = 0.0; // difference at cost
    int sold_since = 0;
    int received_since = 0;
    int returned_since = 0;
    int current_quantity = 0;
    int new_quantity = 0;
    bool needs_recount = false;
    QString counted_by_name;
    QDateTime counted_at;
};

// What an apply did.
struct StockCountResult
{
    int lines = 0;
    int adjusted = 0;
    double loss_value = 0.0;
    double gain_value = 0.0;
    QString summary;
};

// One product's stock changed by an applied count (a `stock_adjustments` row).
struct StockAdjustment
{
    QString id;
    QString branch_id;
    QString count_id;
    QString product_id;
    QString product_name;
    int quantity_before = 0;
    int quantity_after = 0;
    double unit_cost = 0.0;
    QString reason;
    QString user_name;
    QDateTime created_at;

    int difference() const { return quantity_after - quantity_before; }
    double value() const { return difference() * unit_cost; }
};

// Refused apply: the stock of these products moved since they were counted in a way sales,
// receipts and returns do not explain; they must be counted again.
class RecountNeeded : public std::exception
{
public:
    RecountNeeded(QStringList productIds, QString names);
    const QStringList &productIds() const { return m_ids; }
    const QString &names() const { return m_names; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QStringList m_ids;
    QString m_names;
    QByteArray m_what;
};

// Stock counts of the active branch. Every operation waits for the backend and raises what it
// raises; the counts are read when needed, not kept in the workspace. An applied count changes
// stock in the backend, so the workspace is refreshed after it.
class StockCountStore
{
public:
    explicit StockCountStore(AppStore &store);

    // The open count of the active branch, if any (one at a time per branch).
    QCoro::Task<std::optional<StockCount>> openCount();
    // Starts a count of the active branch: scope "all", "supplier" (with the supplier's id) or
    // "low_stock". Raises "a stock count is already open" while another one is.
    QCoro::Task<StockCount> startCount(QString scope, QString supplierId = {});
    // Sets the counted quantity of a product; answers the stock on record at that moment.
    QCoro::Task<int> countProduct(QString countId, QString productId, int counted);
    // The counted lines with their figures, by product name.
    QCoro::Task<QList<StockCountLine>> review(QString countId);
    // Applies the count: reasons by product id, the others take defaultReason. Raises
    // RecountNeeded when some products must be counted again.
    QCoro::Task<StockCountResult> apply(QString countId, QString defaultReason, QHash<QString, QString> reasons);
    // Closes an open count without changing stock.
    QCoro::Task<void> cancel(QString countId);
    // The active branch's adjustments made from `from` up to (not including) `until`, oldest first.
    QCoro::Task<QList<StockAdjustment>> adjustments(QDateTime from, QDateTime until);

private:
    AppStore &m_store;
};

StockCount stockCountFromRow(const QJsonObject &row);
StockCountLine stockCountLineFromRow(const QJsonObject &row);
StockAdjustment stockAdjustmentFromRow(const QJsonObject &row);

} // namespace ledgora
