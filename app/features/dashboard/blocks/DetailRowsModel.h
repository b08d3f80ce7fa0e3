#pragma once

#include "AppExport.h"

#include <QAbstractItemModel>

namespace ledgora {

// The shape of a list whose every row has exactly one child row holding its detail when open
// (see ExpandableRowsView): one column, top rows with internal id 0, a detail row with its
// parent's row + 1. A subclass says how many top rows there are and answers data() for them.
class LEDGORA_APP_EXPORT DetailRowsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;

protected:
    virtual int topRowCount() const = 0;
    // A valid top row of the present rows (not a detail row).
    bool isTopRow(const QModelIndex &index) const;
};

} // namespace ledgora
