// Stock receipts: receiving stock and correcting a receipt.
//
// Memory changes at once (stock, cost price, the receipt, the audit entry), as for every immediate
// operation. The backend is never sent a stock total computed here: receive_stock and
// correct_stock_receipt add or take the difference from the stock the database holds, in the same
// transaction as the receipt row and the cost price, so a sale made at another till in between
// keeps its units.

#include "core/store/catalogue/CatalogueStore.h"

#include "core/backend/BackendClient.h"
#include "core/models/Clock.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "core/store/catalogue/NumberText.h"

#include <QJsonObject>

namespace ledgora {

namespace {

// A procedure call as one queued write, then the audit entry that describes it. A call the backend
// refuses leaves no entry behind: the entry is stored only once the change is, and the reload that
// follows the failure drops it from memory as well. The procedure's answer (the new stock) is left
// to the next refresh.
QCoro::Task<void> callThenAudit(BackendClient &client,
                                QString name,
                                QJsonObject params,
                                AuditTrail::Insert storeEntry)
{
    co_await client.rpc(std::move(name), std::move(params));
    if (storeEntry)
        co_await storeEntry();
}

} // namespace

void CatalogueStore::addPurchase(const Product &product, int quantity, double unitCost)
{
    const QString userId = signedInUserId();
    const QString branchId = m_store.business().currentBranchId();
    if (!m_store.business().business_id || userId.isEmpty() || quantity <= 0
        || product.branch_id != branchId)
        return;
    Product *stocked = productById(product.id);
    if (!stocked)
        return;

    stocked->quantity += quantity;
    stocked->cost_price = unitCost;

    PurchaseRecord receipt;
    receipt.id = newUuid();
    receipt.branch_id = branchId;
    receipt.product_id = stocked->id;
    receipt.product_name = stocked->name;
    receipt.supplier_name = stocked->supplier_name;
    receipt.quantity = quantity;
    receipt.unit_cost = unitCost;
    receipt.created_at = Clock::now();
    purchases.append(receipt);

    AuditTrail::Insert storeEntry = m_store.auditTrail().auditOnceStored(
        QStringLiteral("Stock received"),
        stocked->name + QStringLiteral(" +") + QString::number(quantity) + QStringLiteral(" from ")
            + stocked->supplier_name + QStringLiteral(" at ") + shortestNumberText(unitCost)
            + QStringLiteral(" each"));
    m_store.notifyListeners();

    const QJsonObject params{
        {QStringLiteral("p_purchase_id"), receipt.id},
        {QStringLiteral("p_product_id"), receipt.product_id},
        {QStringLiteral("p_quantity"), quantity},
        {QStringLiteral("p_unit_cost"), unitCost},
    };
    BackendClient &client = m_store.client();
    const QString procedure = QStringLiteral("receive_stock");
    m_store.guard(AppStore::Write([&client, procedure, params, storeEntry] {
                      return callThenAudit(client, procedure, params, storeEntry);
                  }),
                  true,
                  procedure);
}

void CatalogueStore::updatePurchase(const PurchaseRecord &receipt,
                                    const Product &product,
                                    int quantity,
                                    double unitCost)
{
    const QString userId = signedInUserId();
    if (userId.isEmpty() || quantity <= 0
        || receipt.branch_id != m_store.business().currentBranchId()
        || receipt.product_id != product.id)
        return;
    qsizetype position = -1;
    for (qsizetype i = 0; i < purchases.size(); ++i) {
        if (purchases[i].id == receipt.id) {
            position = i;
            break;
        }
    }
    Product *stocked = productById(product.id);
    if (position < 0 || !stocked)
        return;

    // The receipt as the list holds it now (a refresh may have brought a newer one than the
    // caller's copy).
    const int old = purchases[position].quantity;
    const qint64 newStock = qint64(stocked->quantity) + quantity - old;
    if (newStock < 0)
        return;
    stocked->quantity = int(newStock);
    stocked->cost_price = unitCost;

    PurchaseRecord corrected = purchases[position];
    corrected.quantity = quantity;
    corrected.unit_cost = unitCost;
    purchases[position] = corrected;

    AuditTrail::Insert storeEntry = m_store.auditTrail().auditOnceStored(
        QStringLiteral("Stock receipt edited"),
        stocked->name + QStringLiteral(": ") + QString::number(old) + QStringLiteral(" -> ")
            + QString::number(quantity) + QStringLiteral(" at ") + shortestNumberText(unitCost)
            + QStringLiteral(" each"));
    m_store.notifyListeners();

    // Refused by the backend (another till sold the units meanwhile, so the stock would go below
    // zero), the correction must not stay on screen or in the history as if stored: a failure
    // reloads, and the entry is not written.
    const QJsonObject params{
        {QStringLiteral("p_purchase_id"), receipt.id},
        {QStringLiteral("p_quantity"), quantity},
        {QStringLiteral("p_unit_cost"), unitCost},
    };
    BackendClient &client = m_store.client();
    const QString procedure = QStringLiteral("correct_stock_receipt");
    m_store.guard(AppStore::Write([&client, procedure, params, storeEntry] {
                      return callThenAudit(client, procedure, params, storeEntry);
                  }),
                  true,
                  procedure);
}

} // namespace ledgora
