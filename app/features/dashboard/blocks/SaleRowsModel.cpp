#include "features/dashboard/blocks/SaleRowsModel.h"

#include "core/models/CashTendered.h"
#include "core/models/SalesFilters.h"

namespace ledgora {

namespace {

// A child index carries its sale's row + 1; a top-level index carries 0.
constexpr quintptr topLevel = 0;

} // namespace

const QString SaleRowsModel::printReceiptText = QStringLiteral("Print receipt");
const QString SaleRowsModel::returnItemsText = QStringLiteral("Return items");

QString SaleRowsModel::returnText(const SaleReturnRecord &back)
{
    QStringList items;
    for (const SaleReturnLine &line : back.lines) {
        items << line.product_name + QStringLiteral(" ×") + QString::number(line.quantity)
                + (line.restocked ? QString() : QStringLiteral(" (not restocked)"));
    }
    QString text = QStringLiteral("Returned ") + items.join(QStringLiteral(", "));
    if (!back.reason.isEmpty())
        text += QStringLiteral(" • ") + back.reason;
    return text;
}

void SaleRowsModel::setReturnsAllowed(bool allowed)
{
    if (allowed == m_returnsAllowed)
        return;
    beginResetModel();
    m_returnsAllowed = allowed;
    endResetModel();
}

bool SaleRowsModel::offersReturn(const SaleTransaction &sale) const
{
    if (!hasReceiptRow() || !m_returnsAllowed)
        return false;
    for (const SaleLine &line : sale.lines) {
        if (!line.id.isEmpty() && line.quantity > 0
            && (sale.returns.isEmpty() || sale.returnedQuantity(line.id) < line.quantity))
            return true;
    }
    return false;
}

int SaleRowsModel::childCount(const SaleTransaction &sale) const
{
    return int(sale.lines.size() + sale.returns.size()) + (hasReceiptRow() ? 1 : 0)
        + (offersReturn(sale) ? 1 : 0);
}

SaleRowsModel::Child SaleRowsModel::childKind(const SaleTransaction &sale, int row) const
{
    if (row < 0)
        return Child::None;
    if (row < sale.lines.size())
        return Child::Line;
    row -= int(sale.lines.size());
    if (row < sale.returns.size())
        return Child::Return;
    row -= int(sale.returns.size());
    if (hasReceiptRow() && row == 0)
        return Child::Receipt;
    if (hasReceiptRow() && row == 1 && offersReturn(sale))
        return Child::ReturnAction;
    return Child::None;
}

QString SaleRowsModel::receiptNumberText(qint64 receiptNo)
{
    return receiptNo > 0 ? QStringLiteral("Receipt No. ") + QString::number(receiptNo) : QStringLiteral("Receipt");
}

SaleRowsModel::SaleRowsModel(Kind kind, Formatters formatters, const QSet<QString> &expanded, QObject *parent)
    : QAbstractItemModel(parent)
    , m_kind(kind)
    , m_format(std::move(formatters))
    , m_expanded(expanded)
{
}

void SaleRowsModel::setSales(const QList<SaleTransaction> &sales, std::vector<qsizetype> positions)
{
    beginResetModel();
    m_sales = sales;
    m_positions = std::move(positions);
    endResetModel();
}

const SaleTransaction &SaleRowsModel::saleAt(int row) const
{
    // Newest first: the store keeps the backend's order, oldest first.
    return m_sales[m_positions[m_positions.size() - 1 - size_t(row)]];
}

QList<int> SaleRowsModel::rowsOf(const QSet<QString> &ids) const
{
    QList<int> rows;
    if (ids.isEmpty())
        return rows;
    for (int row = 0; row < saleCount(); ++row) {
        if (ids.contains(saleAt(row).id))
            rows.append(row);
    }
    return rows;
}

void SaleRowsModel::expansionChanged(int row)
{
    if (row < 0 || row >= saleCount())
        return;
    const QModelIndex changed = index(row, 0);
    Q_EMIT dataChanged(changed, changed, {ExpandedRole});
}

QString SaleRowsModel::titleOf(const SaleTransaction &sale) const
{
    const QString separator = QStringLiteral(" • ");
    // After a return the row says what was rung up, what came back and what is left
    // ("3 items, 1 returned • ₦14 − ₦5 = ₦9"), so that its figures add up as read.
    QString amount = m_format.money(sale.total());
    int returnedUnits = 0;
    for (const SaleReturnRecord &back : sale.returns) {
        for (const SaleReturnLine &line : back.lines)
            returnedUnits += line.quantity;
    }
    if (!sale.returns.isEmpty()) {
        amount += QStringLiteral(" − ") + m_format.money(sale.returnedAmount()) + QStringLiteral(" = ")
            + m_format.money(sale.netTotal());
    }
    if (m_kind == Kind::Report)
        return m_format.time(sale.created_at) + separator + amount;
    QString items = itemCountText(sale.itemCount());
    if (returnedUnits > 0)
        items += QStringLiteral(", ") + QString::number(returnedUnits) + QStringLiteral(" returned");
    return m_format.time(sale.created_at) + separator + items + separator + amount;
}

QString SaleRowsModel::subtitleOf(const SaleTransaction &sale) const
{
    const QString separator = QStringLiteral(" • ");
    // The credit form needs the method exactly as checkout writes it; a sale stored as "credit"
    // shows its method as stored.
    QString text;
    if (sale.payment_method == QStringLiteral("Credit") && !sale.credit_customer_name.isEmpty()) {
        text = sale.cashier_name + QStringLiteral(" • Credit • ") + sale.credit_customer_name + separator
            + sale.credit_customer_phone;
    } else {
        text = sale.cashier_name + separator + sale.payment_method;
    }
    if (m_kind == Kind::History) {
        if (const std::optional<double> change = CashTendered::changeGiven(sale)) {
            text += separator + QStringLiteral("Received ") + m_format.money(*sale.cash_received) + separator
                + QStringLiteral("Change ") + m_format.money(*change);
        }
        text += separator + m_format.date(sale.created_at);
    }
    if (sale.waiting_upload)
        text += separator + notSentText;
    return text;
}

QString SaleRowsModel::lineText(const SaleLine &line)
{
    return line.product_name + QStringLiteral(" ×") + QString::number(line.quantity);
}

QModelIndex SaleRowsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < saleCount() ? createIndex(row, 0, topLevel) : QModelIndex();
    if (parent.internalId() != topLevel || parent.row() >= saleCount())
        return {};
    if (row >= childCount(saleAt(parent.row())))
        return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex SaleRowsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == topLevel)
        return {};
    return createIndex(int(child.internalId() - 1), 0, topLevel);
}

int SaleRowsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return saleCount();
    if (parent.internalId() != topLevel || parent.column() != 0)
        return 0;
    return childCount(saleAt(parent.row()));
}

int SaleRowsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SaleRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() != topLevel) {
        const SaleTransaction &sale = saleAt(int(index.internalId() - 1));
        const Child kind = childKind(sale, index.row());
        if (kind == Child::Return) {
            const SaleReturnRecord &back = sale.returns[index.row() - sale.lines.size()];
            switch (role) {
            case Qt::DisplayRole:
                return returnText(back);
            case AmountTextRole:
                return QStringLiteral("−") + m_format.money(back.amount);
            case Qt::AccessibleTextRole:
                return returnText(back) + QStringLiteral(", ") + m_format.money(back.amount);
            case ReturnRowRole:
                return true;
            case SaleIdRole:
                return sale.id;
            case IsLineRole:
                return false;
            default:
                return {};
            }
        }
        if (kind == Child::ReturnAction) {
            switch (role) {
            case Qt::DisplayRole:
                return QStringLiteral("Take back items of this sale");
            case AmountTextRole:
            case Qt::AccessibleTextRole:
                return returnItemsText;
            case SaleIdRole:
                return sale.id;
            case ReturnActionRowRole:
                return true;
            case IsLineRole:
                return false;
            default:
                return {};
            }
        }
        if (kind == Child::Receipt) {
            switch (role) {
            case Qt::DisplayRole:
                return receiptNumberText(sale.receipt_no);
            case AmountTextRole:
            case Qt::AccessibleTextRole:
                return printReceiptText;
            case SaleIdRole:
                return sale.id;
            case ReceiptRowRole:
                return true;
            case IsLineRole:
                return false;
            default:
                return {};
            }
        }
        if (kind != Child::Line)
            return {};
        const SaleLine &line = sale.lines[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return lineText(line);
        case AmountTextRole:
            return m_format.money(line.unit_price * line.quantity);
        case IsLineRole:
            return true;
        default:
            return {};
        }
    }
    const SaleTransaction &sale = saleAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return titleOf(sale);
    case SaleIdRole:
        return sale.id;
    case SubtitleRole:
        return subtitleOf(sale);
    case CostTextRole:
        return m_kind == Kind::History ? QStringLiteral("Cost ") + m_format.money(sale.netCost()) : QVariant();
    case ProfitTextRole:
        return m_kind == Kind::History ? QStringLiteral("Profit ") + m_format.money(sale.profit()) : QVariant();
    case IsLineRole:
        return false;
    case ExpandedRole:
        return m_expanded.contains(sale.id);
    default:
        return {};
    }
}

} // namespace ledgora
