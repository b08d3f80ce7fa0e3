#include "features/till/SalesProductModel.h"

#include "core/models/SalesFilters.h"

namespace ledgora {

namespace {

// Joins the searched fields; a query never holds it (see setFilterText), so no match can span
// two fields.
constexpr QChar fieldSeparator = QChar(0x1F);

} // namespace

SalesProductModel::SalesProductModel(const SalesCart &cart, QObject *parent)
    : QAbstractListModel(parent)
    , m_cart(cart)
{
}

void SalesProductModel::setProducts(const QList<Product> &products, const QString &branchId)
{
    m_products = products;
    m_branchId = branchId;
    m_searchTexts.clear();
    refilter(false);
}

void SalesProductModel::setFilterText(const QString &fieldText)
{
    QString query = salesQuery(fieldText);
    query.remove(fieldSeparator);
    if (query == m_query)
        return;
    // A scanner types its code one character at a time: each longer query only narrows the
    // cards already shown, so the full list is walked once per code, not once per character.
    const bool narrowing = !m_query.isEmpty() && query.startsWith(m_query);
    m_query = query;
    refilter(narrowing);
}

void SalesProductModel::buildSearchTexts()
{
    m_searchTexts.assign(size_t(m_products.size()), QString());
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const Product &product = m_products[i];
        if (product.branch_id != m_branchId)
            continue;
        m_searchTexts[size_t(i)] = (product.name + fieldSeparator + product.sku + fieldSeparator + product.barcode).toLower();
    }
}

bool SalesProductModel::matches(qsizetype position) const
{
    // The same test as productMatchesQuery: a lower-cased field contains the lower-cased query.
    return m_query.isEmpty() || m_searchTexts[size_t(position)].contains(m_query);
}

void SalesProductModel::refilter(bool narrowing)
{
    if (!m_query.isEmpty() && m_searchTexts.empty())
        buildSearchTexts();
    std::vector<qsizetype> rows;
    if (narrowing) {
        rows.reserve(m_rows.size());
        for (qsizetype i : m_rows) {
            if (matches(i))
                rows.push_back(i);
        }
    } else {
        rows.reserve(m_products.size());
        for (qsizetype i = 0; i < m_products.size(); ++i) {
            if (m_products[i].branch_id == m_branchId && matches(i))
                rows.push_back(i);
        }
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void SalesProductModel::cartChanged()
{
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {CartQuantityRole});
}

int SalesProductModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SalesProductModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Product &product = productAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return product.name;
    case ProductIdRole:
        return product.id;
    case PriceRole:
        return product.selling_price;
    case StockRole:
        return product.quantity;
    case CartQuantityRole:
        return m_cart.quantityOf(product.id);
    case PhotoUrlRole:
        return product.photo_url.value_or(QString());
    default:
        return {};
    }
}

} // namespace ledgora
