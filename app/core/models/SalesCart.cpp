/*
 * Keeps the cart as a list with one entry per product id, found by linear search. Stock is judged
 * from the Product passed to add, and removeOne drops an entry rather than leaving it at 0, so
 * stored quantities stay at 1 or more.
 */
#include "core/models/SalesCart.h"

namespace ledgora {

SalesCart::AddResult SalesCart::add(const Product &product)
{
    if (product.quantity <= 0)
        return AddResult::OutOfStock;
    for (Entry &entry : m_entries) {
        if (entry.productId != product.id)
            continue;
        // With 2 in stock, the third add stops here. Using >= also covers stock that has dropped
        // below the quantity already held.
        if (entry.quantity >= product.quantity)
            return AddResult::AtLimit;
        ++entry.quantity;
        return AddResult::Added;
    }
    m_entries.append(Entry{product.id, 1});
    return AddResult::Added;
}

void SalesCart::removeOne(const QString &productId)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].productId != productId)
            continue;
        if (m_entries[i].quantity > 1)
            --m_entries[i].quantity;
        else
            m_entries.removeAt(i);
        // Leaving at once matters after removeAt, which shifts the later entries down.
        return;
    }
}

void SalesCart::clear()
{
    m_entries.clear();
}

int SalesCart::quantityOf(const QString &productId) const
{
    for (const Entry &entry : m_entries) {
        if (entry.productId == productId)
            return entry.quantity;
    }
    return 0;
}

int SalesCart::itemCount() const
{
    int count = 0;
    for (const Entry &entry : m_entries)
        count += entry.quantity;
    return count;
}

QString cartSummaryText(int itemCount)
{
    if (itemCount <= 0)
        return QStringLiteral("No products selected");
    return QStringLiteral("%1 item%2 selected")
        .arg(itemCount)
        .arg(itemCount == 1 ? QString() : QStringLiteral("s"));
}

} // namespace ledgora
