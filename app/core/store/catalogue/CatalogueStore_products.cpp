// The product operations: add, edit, delete and the reorder level, each with its entry in the
// audit trail; and the low-stock views. An entry is stored only once its change is: a change the
// backend refuses leaves no entry behind, and the reload that follows the failure drops it from
// memory as well.

#include "core/store/catalogue/CatalogueStore.h"

#include "core/backend/BackendClient.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "core/store/audit/AuditTrail.h"
#include "core/store/catalogue/NumberText.h"

#include <QJsonObject>

#include <algorithm>

namespace ledgora {

namespace {

const QString bullet = QStringLiteral(" \u2022 ");

QJsonValue idOrNull(const QString &id)
{
    return id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// "Rice; SKU R-1; cost 1500.0; price 2000.0; supplier Dangote": how an edit's details show a
// product before and after.
QString editShape(const QString &name, const QString &sku, double cost, double price, const QString &supplier)
{
    return name + QStringLiteral("; SKU ") + sku + QStringLiteral("; cost ") + shortestNumberText(cost)
           + QStringLiteral("; price ") + shortestNumberText(price) + QStringLiteral("; supplier ") + supplier;
}

// An insert, then its audit entry.
QCoro::Task<void> insertThenAudit(BackendClient &client, QJsonObject row, AuditTrail::Insert storeEntry)
{
    co_await client.insert(QStringLiteral("products"), std::move(row));
    if (storeEntry)
        co_await storeEntry();
}

// An update or delete, then its audit entry when it changed a row (none: refused, and the queue
// counts it as the failed write it is).
QCoro::Task<QJsonArray> rowsThenAudit(AppStore::RowsWrite write, AuditTrail::Insert storeEntry)
{
    const QJsonArray rows = co_await write();
    if (!rows.isEmpty() && storeEntry)
        co_await storeEntry();
    co_return rows;
}

QString levelText(std::optional<int> level)
{
    return level ? QString::number(*level) : QStringLiteral("none");
}

} // namespace

void CatalogueStore::addProduct(const QString &name,
                                const QString &sku,
                                const QString &barcode,
                                const PersonRecord &supplier,
                                double costPrice,
                                double sellingPrice,
                                const std::optional<QString> &photoPath)
{
    const std::optional<QString> &businessId = m_store.business().business_id;
    const QString userId = signedInUserId();
    if (!businessId || userId.isEmpty())
        return;

    Product product;
    product.id = newUuid();
    product.branch_id = m_store.business().currentBranchId();
    product.name = name;
    product.sku = sku;
    product.barcode = barcode;
    product.cost_price = costPrice;
    product.selling_price = sellingPrice;
    product.quantity = 0;
    product.supplier_id = supplier.id;
    product.supplier_name = supplier.name;
    product.photo_url = photoPath;
    products.append(product);

    AuditTrail::Insert storeEntry = m_store.auditTrail().auditOnceStored(
        QStringLiteral("Product created"), name + bullet + QStringLiteral("Supplier: ") + supplier.name);
    m_store.notifyListeners();

    const QJsonObject row{
        {QStringLiteral("id"), product.id},
        {QStringLiteral("business_id"), *businessId},
        {QStringLiteral("branch_id"), product.branch_id},
        {QStringLiteral("supplier_id"), idOrNull(product.supplier_id)},
        {QStringLiteral("name"), product.name},
        {QStringLiteral("sku"), product.sku},
        {QStringLiteral("barcode"), product.barcode},
        {QStringLiteral("cost_price"), product.cost_price},
        {QStringLiteral("selling_price"), product.selling_price},
        {QStringLiteral("quantity"), 0},
        {QStringLiteral("photo_url"), textOrNull(product.photo_url)},
        {QStringLiteral("created_by"), userId},
        {QStringLiteral("updated_by"), userId},
    };
    BackendClient &client = m_store.client();
    m_store.guard(AppStore::Write([&client, row, storeEntry] { return insertThenAudit(client, row, storeEntry); }),
                  true, QStringLiteral("insert into products"));
}

void CatalogueStore::updateProduct(const Product &existing,
                                   const QString &name,
                                   const QString &sku,
                                   const QString &barcode,
                                   const PersonRecord &supplier,
                                   double costPrice,
                                   double sellingPrice,
                                   const std::optional<QString> &photoPath)
{
    const QString userId = signedInUserId();
    if (userId.isEmpty())
        return;
    Product *product = productById(existing.id);
    if (!product)
        return; // gone with a reload while the dialog was open: nothing left to change

    const QString before = editShape(product->name, product->sku, product->cost_price, product->selling_price,
                                     product->supplier_name);
    product->name = name;
    product->sku = sku;
    product->barcode = barcode;
    product->cost_price = costPrice;
    product->selling_price = sellingPrice;
    product->supplier_id = supplier.id;
    product->supplier_name = supplier.name;
    product->photo_url = photoPath;
    const QString id = product->id;

    AuditTrail::Insert storeEntry = m_store.auditTrail().auditOnceStored(
        QStringLiteral("Product edited"), QStringLiteral("Before: ") + before + QStringLiteral(" | After: ")
                                              + editShape(name, sku, costPrice, sellingPrice, supplier.name));
    m_store.notifyListeners();

    const Query filter = Query(QStringLiteral("products")).whereEq(QStringLiteral("id"), id);
    const QJsonObject values{
        {QStringLiteral("supplier_id"), idOrNull(supplier.id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("sku"), sku},
        {QStringLiteral("barcode"), barcode},
        {QStringLiteral("cost_price"), costPrice},
        {QStringLiteral("selling_price"), sellingPrice},
        {QStringLiteral("photo_url"), textOrNull(photoPath)},
        {QStringLiteral("updated_by"), userId},
    };
    BackendClient &client = m_store.client();
    m_store.guard(AppStore::RowsWrite([&client, filter, values, storeEntry] {
                      return rowsThenAudit([&client, filter, values] { return client.update(filter, values); },
                                           storeEntry);
                  }),
                  true, QStringLiteral("update of products"));
}

void CatalogueStore::setReorderLevel(const QString &productId, std::optional<int> level)
{
    const QString userId = signedInUserId();
    if (userId.isEmpty())
        return;
    Product *product = productById(productId);
    if (!product)
        return;
    if (level)
        level = std::max(0, *level);
    if (product->reorder_level == level)
        return;
    const QString change = product->name + bullet + QStringLiteral("from ") + levelText(product->reorder_level)
                           + QStringLiteral(" to ") + levelText(level);
    product->reorder_level = level;
    AuditTrail::Insert storeEntry =
        m_store.auditTrail().auditOnceStored(QStringLiteral("Reorder level changed"), change);
    m_store.notifyListeners();

    const Query filter = Query(QStringLiteral("products")).whereEq(QStringLiteral("id"), productId);
    const QJsonObject values{
        {QStringLiteral("reorder_level"), level ? QJsonValue(*level) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("updated_by"), userId},
    };
    BackendClient &client = m_store.client();
    m_store.guard(AppStore::RowsWrite([&client, filter, values, storeEntry] {
                      return rowsThenAudit([&client, filter, values] { return client.update(filter, values); },
                                           storeEntry);
                  }),
                  true, QStringLiteral("update of products"));
}

QList<Product> CatalogueStore::lowStockProducts() const
{
    const QString branchId = m_store.business().currentBranchId();
    QList<Product> low;
    for (const Product &product : products) {
        if (product.branch_id == branchId && isLowStock(product))
            low.append(product);
    }
    return low;
}

bool CatalogueStore::branchUsesReorderLevels() const
{
    const QString branchId = m_store.business().currentBranchId();
    return std::any_of(products.cbegin(), products.cend(), [&branchId](const Product &product) {
        return product.branch_id == branchId && product.reorder_level.has_value();
    });
}

void CatalogueStore::deleteProduct(const Product &product)
{
    // Copied first: the record may live in the list it is removed from.
    const Product gone = product;
    AuditTrail::Insert storeEntry = m_store.auditTrail().auditOnceStored(
        QStringLiteral("Product deleted"), gone.name + bullet + QStringLiteral("SKU ") + gone.sku + bullet
                                               + QStringLiteral("Stock ") + QString::number(gone.quantity));
    products.removeIf([&gone](const Product &each) { return each.id == gone.id; });
    m_store.notifyListeners();

    // The backend keeps the product's sale lines and stock receipts: their link becomes null and
    // they keep the product name they stored.
    const Query filter = Query(QStringLiteral("products")).whereEq(QStringLiteral("id"), gone.id);
    BackendClient &client = m_store.client();
    m_store.guard(AppStore::RowsWrite([&client, filter, storeEntry] {
                      return rowsThenAudit([&client, filter] { return client.remove(filter); }, storeEntry);
                  }),
                  true, QStringLiteral("delete from products"));
}

} // namespace ledgora
