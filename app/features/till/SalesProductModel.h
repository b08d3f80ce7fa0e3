#pragma once

#include "core/models/Records.h"
#include "core/models/SalesCart.h"
#include "AppExport.h"

#include <QAbstractListModel>

#include <vector>

namespace ledgora {

// The till's product cards: the branch's products that pass the scan field's live filter, in the
// store's list order, each with its quantity in the cart. It holds a shallow copy of the store's
// product list (no record is copied) and positions into it.
class LEDGORA_APP_EXPORT SalesProductModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        ProductIdRole = Qt::UserRole + 1,
        PriceRole,
        StockRole,
        CartQuantityRole,
        PhotoUrlRole, // text; empty when the product has no picture
    };

    explicit SalesProductModel(const SalesCart &cart, QObject *parent = nullptr);

    // A new product list (after a store change) or a new branch.
    void setProducts(const QList<Product> &products, const QString &branchId);
    // The scan field's text; only the trimmed, lower-cased form counts.
    void setFilterText(const QString &fieldText);
    // The cart changed: the cards show the new quantities. The view only repaints what is on
    // screen, so this costs the same for one product as for the whole cart.
    void cartChanged();

    const Product &productAt(int row) const { return m_products[m_rows[row]]; }
    QString query() const { return m_query; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void refilter(bool narrowing);
    bool matches(qsizetype position) const;
    void buildSearchTexts();

    const SalesCart &m_cart;
    QList<Product> m_products;
    QString m_branchId;
    QString m_query;
    std::vector<qsizetype> m_rows;
    // Per product of the list: its name, SKU and barcode lower-cased once, joined by a character
    // no query holds, so that each keystroke is a plain substring search (made on the first
    // non-empty query after the products changed).
    std::vector<QString> m_searchTexts;
};

} // namespace ledgora
