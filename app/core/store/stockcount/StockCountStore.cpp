// Stock counts: start, count, review and apply through the backend's procedures.

#include "core/store/stockcount/StockCountStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/BackendError.h"
#include "core/backend/DebugLog.h"
#include "core/backend/Query.h"
#include "core/models/RowDecoding.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace ledgora {

namespace {

QString text(const QJsonObject &row, const char *name)
{
    return row.value(QLatin1String(name)).toString();
}

int whole(const QJsonObject &row, const char *name)
{
    return asInt(row.value(QLatin1String(name)));
}

double amount(const QJsonObject &row, const char *name)
{
    return asDouble(row.value(QLatin1String(name)));
}

void logRefreshFailure(const QString &reason)
{
    debugLog(QStringLiteral("stock count"),
             QStringLiteral("the count was applied, but the refresh afterwards failed: ") + reason);
}

QString recountPrefix()
{
    return QStringLiteral("recount needed: ");
}

QString utcText(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

const QList<StockAdjustmentReason> &stockAdjustmentReasons()
{
    static const QList<StockAdjustmentReason> reasons{
        {QStringLiteral("damaged"), QStringLiteral("Damaged")},
        {QStringLiteral("expired"), QStringLiteral("Expired")},
        {QStringLiteral("theft"), QStringLiteral("Theft")},
        {QStringLiteral("found"), QStringLiteral("Found")},
        {QStringLiteral("counting error"), QStringLiteral("Counting error")},
    };
    return reasons;
}

QString stockAdjustmentReasonLabel(const QString &value)
{
    for (const StockAdjustmentReason &reason : stockAdjustmentReasons()) {
        if (reason.value == value)
            return reason.label;
    }
    return value;
}

RecountNeeded::RecountNeeded(QStringList productIds, QString names)
    : m_ids(std::move(productIds))
    , m_names(std::move(names))
    , m_what((QStringLiteral("Count these products again: ") + m_names).toUtf8())
{
}

StockCount stockCountFromRow(const QJsonObject &row)
{
    StockCount count;
    count.id = text(row, "id");
    count.branch_id = text(row, "branch_id");
    count.scope = text(row, "scope");
    count.supplier_id = text(row, "supplier_id");
    count.supplier_name = text(row, "supplier_name");
    count.status = text(row, "status");
    count.started_by_name = text(row, "started_by_name");
    count.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    count.summary = text(row, "summary");
    return count;
}

StockCountLine stockCountLineFromRow(const QJsonObject &row)
{
    StockCountLine line;
    line.product_id = text(row, "product_id");
    line.product_name = text(row, "product_name");
    line.counted_quantity = whole(row, "counted_quantity");
    line.expected_quantity = whole(row, "expected_quantity");
    line.difference = whole(row, "difference");
    line.unit_cost = amount(row, "unit_cost");
    line.value = amount(row, "value");
    line.sold_since = whole(row, "sold_since");
    line.received_since = whole(row, "received_since");
    line.returned_since = whole(row, "returned_since");
    line.current_quantity = whole(row, "current_quantity");
    line.new_quantity = whole(row, "new_quantity");
    line.needs_recount = row.value(QLatin1String("needs_recount")).toBool();
    line.counted_by_name = text(row, "counted_by_name");
    line.counted_at = asTimestamp(row.value(QLatin1String("counted_at")));
    return line;
}

StockAdjustment stockAdjustmentFromRow(const QJsonObject &row)
{
    StockAdjustment adjustment;
    adjustment.id = text(row, "id");
    adjustment.branch_id = text(row, "branch_id");
    adjustment.count_id = text(row, "count_id");
    adjustment.product_id = text(row, "product_id");
    adjustment.product_name = text(row, "product_name");
    adjustment.quantity_before = whole(row, "quantity_before");
    adjustment.quantity_after = whole(row, "quantity_after");
    adjustment.unit_cost = amount(row, "unit_cost");
    adjustment.reason = text(row, "reason");
    adjustment.user_name = text(row, "user_name");
    adjustment.created_at = asTimestamp(row.value(QLatin1String("created_at")));
    return adjustment;
}

StockCountStore::StockCountStore(AppStore &store)
    : m_store(store)
{
}

QCoro::Task<std::optional<StockCount>> StockCountStore::openCount()
{
    const QString branchId = m_store.business().currentBranchId();
    if (branchId.isEmpty())
        co_return std::nullopt;
    Query query(QStringLiteral("stock_counts"));
    query.whereEq(QStringLiteral("branch_id"), branchId)
        .whereEq(QStringLiteral("status"), QStringLiteral("open"))
        .limitTo(1);
    const QJsonArray rows = co_await m_store.client().select(query);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return stockCountFromRow(rows.first().toObject());
}

QCoro::Task<StockCount> StockCountStore::startCount(QString scope, QString supplierId)
{
    const std::optional<QString> businessId = m_store.business().business_id;
    const QString branchId = m_store.business().currentBranchId();
    if (!businessId || branchId.isEmpty())
        throw BackendError(BackendError::Kind::Session, QStringLiteral("No business is open."));
    const QString id = newUuid();
    QJsonObject params{{QStringLiteral("p_count_id"), id},
                       {QStringLiteral("p_business_id"), *businessId},
                       {QStringLiteral("p_branch_id"), branchId},
                       {QStringLiteral("p_scope"), scope}};
    if (!supplierId.isEmpty())
        params.insert(QStringLiteral("p_supplier_id"), supplierId);
    co_await m_store.client().rpc(QStringLiteral("start_stock_count"), params);
    Query query(QStringLiteral("stock_counts"));
    query.whereEq(QStringLiteral("id"), id);
    const QJsonObject row = co_await m_store.client().single(query);
    co_return stockCountFromRow(row);
}

QCoro::Task<int> StockCountStore::countProduct(QString countId, QString productId, int counted)
{
    const QJsonObject params{{QStringLiteral("p_count_id"), countId},
                             {QStringLiteral("p_product_id"), productId},
                             {QStringLiteral("p_counted"), counted}};
    const QJsonValue answer = co_await m_store.client().rpc(QStringLiteral("count_stock"), params);
    co_return asInt(answer);
}

QCoro::Task<QList<StockCountLine>> StockCountStore::review(QString countId)
{
    const QJsonObject params{{QStringLiteral("p_count_id"), countId}};
    const QJsonValue answer = co_await m_store.client().rpc(QStringLiteral("stock_count_review"), params);
    QList<StockCountLine> lines;
    for (const QJsonValue &row : answer.toArray())
        lines.append(stockCountLineFromRow(row.toObject()));
    co_return lines;
}

QCoro::Task<StockCountResult> StockCountStore::apply(QString countId, QString defaultReason,
                                                     QHash<QString, QString> reasons)
{
    QJsonObject byProduct;
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        byProduct.insert(it.key(), it.value());
    const QJsonObject params{{QStringLiteral("p_count_id"), countId},
                             {QStringLiteral("p_default_reason"), defaultReason},
                             {QStringLiteral("p_reasons"), byProduct}};
    QJsonValue answer;
    try {
        answer = co_await m_store.client().rpc(QStringLiteral("apply_stock_count"), params);
    } catch (const BackendError &error) {
        const QString prefix = recountPrefix();
        if (error.kind() == BackendError::Kind::Database && error.message().startsWith(prefix))
            throw RecountNeeded(error.details().split(QLatin1Char(','), Qt::SkipEmptyParts),
                                error.message().mid(prefix.size()));
        throw;
    }
    const QJsonObject row = answer.toObject();
    StockCountResult result;
    result.lines = whole(row, "lines");
    result.adjusted = whole(row, "adjusted");
    result.loss_value = amount(row, "loss_value");
    result.gain_value = amount(row, "gain_value");
    result.summary = text(row, "summary");
    // The stock has changed in the backend; the count is applied whatever the refresh does.
    co_await m_store.workspace().refreshAfterStoredWrite(&logRefreshFailure);
    co_return result;
}

QCoro::Task<void> StockCountStore::cancel(QString countId)
{
    const QJsonObject params{{QStringLiteral("p_count_id"), countId}};
    co_await m_store.client().rpc(QStringLiteral("cancel_stock_count"), params);
}

QCoro::Task<QList<StockAdjustment>> StockCountStore::adjustments(QDateTime from, QDateTime until)
{
    QList<StockAdjustment> list;
    const QString branchId = m_store.business().currentBranchId();
    if (branchId.isEmpty())
        co_return list;
    Query query(QStringLiteral("stock_adjustments"));
    query.whereEq(QStringLiteral("branch_id"), branchId)
        .whereGte(QStringLiteral("created_at"), utcText(from))
        .whereLt(QStringLiteral("created_at"), utcText(until));
    const QJsonArray rows = co_await m_store.client().selectAll(query);
    list.reserve(rows.size());
    for (const QJsonValue &row : rows)
        list.append(stockAdjustmentFromRow(row.toObject()));
    std::sort(list.begin(), list.end(), [](const StockAdjustment &a, const StockAdjustment &b) {
        if (a.created_at != b.created_at)
            return a.created_at < b.created_at;
        return a.product_name < b.product_name;
    });
    co_return list;
}

} // namespace ledgora
