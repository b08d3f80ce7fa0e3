#pragma once

#include "core/models/Records.h"

#include <QHash>
#include <QList>
#include <QString>

namespace ledgora {

// The till's cart: product id to quantity, in the order the products were first added. That order
// is the order of the lines sent to checkout, so it must survive every change: lowering a
// quantity of 1 removes the entry, and adding the product again appends it at the end.
class SalesCart
{
public:
    struct Entry
    {
        QString productId;
        int quantity = 0;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    enum class AddResult {
        Added,      // one more unit is in the cart
        OutOfStock, // the product has no stock at all: the till says so
        AtLimit,    // the cart already holds every unit in stock: silently nothing
    };

    // One more unit of the product, never beyond its stock.
    AddResult add(const Product &product);
    // One unit less; the entry goes when its quantity was 1. Unknown ids change nothing.
    void removeOne(const QString &productId);
    void clear();

    int quantityOf(const QString &productId) const;
    bool contains(const QString &productId) const { return quantityOf(productId) > 0; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Units, not entries: two of one product and one of another count 3.
    int itemCount() const;
    const QList<Entry> &entries() const { return m_entries; }

    friend bool operator==(const SalesCart &a, const SalesCart &b) { return a.m_entries == b.m_entries; }

private:
    QList<Entry> m_entries;
};

// "3 items selected", "1 item selected", or "No products selected" for an empty cart.
QString cartSummaryText(int itemCount);

} // namespace ledgora
