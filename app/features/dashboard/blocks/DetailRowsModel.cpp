#include "features/dashboard/blocks/DetailRowsModel.h"

namespace ledgora {

namespace {

// A top-level row's internal id is 0; a detail row's is its parent's row + 1.
constexpr quintptr topLevel = 0;

} // namespace

QModelIndex DetailRowsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < topRowCount() ? createIndex(row, 0, topLevel) : QModelIndex();
    if (parent.internalId() != topLevel || row != 0 || parent.row() >= topRowCount())
        return {};
    return createIndex(0, 0, quintptr(parent.row()) + 1);
}

QModelIndex DetailRowsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == topLevel)
        return {};
    return createIndex(int(child.internalId() - 1), 0, topLevel);
}

int DetailRowsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return topRowCount();
    // Every row has its one detail row.
    return parent.internalId() == topLevel ? 1 : 0;
}

int DetailRowsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool DetailRowsModel::isTopRow(const QModelIndex &index) const
{
    return index.isValid() && index.internalId() == topLevel && index.row() < topRowCount();
}

} // namespace ledgora
