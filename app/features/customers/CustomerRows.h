#pragma once

#include "core/store/customers/CustomerSalesIndex.h"
#include "AppExport.h"
#include "features/dashboard/blocks/DetailRowsModel.h"

#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace ledgora {

// The rows of the Customers section: one per customer of the branch, sorted by name compared
// lower-cased (character by character), each with one child row that holds its detail when open
// (see ExpandableRowsView). The figures are worked out once per rebuild; texts are written when
// the view asks for them.
class LEDGORA_APP_EXPORT CustomerRowsModel : public DetailRowsModel
{
    Q_OBJECT
public:
    enum Role {
        CustomerIdRole = Qt::UserRole + 1,
        SubtitleRole,   // "0803 • 3 purchases • Last 2025-01-04"
        TotalTextRole,  // the total spent as money
        DebtTextRole,   // "Owes ₦50" or "No outstanding debt"
        OwesRole,       // whether the customer owes more than half a cent
        ExpandedRole,
    };

    struct Row
    {
        PersonRecord customer;
        CustomerSalesIndex::CustomerFigures figures;
    };

    CustomerRowsModel(std::function<QString(double)> money, const QSet<QString> &expanded,
                      QObject *parent = nullptr);

    void setRows(std::vector<Row> rows);
    const Row &rowAt(int row) const { return m_rows[size_t(row)]; }
    int customerCount() const { return int(m_rows.size()); }

    // The texts of a row, as the view shows them.
    static QString subtitleOf(const Row &row);
    QString debtTextOf(const Row &row) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    int topRowCount() const override { return customerCount(); }

private:
    std::function<QString(double)> m_money;
    const QSet<QString> &m_expanded;
    std::vector<Row> m_rows;
};

// The customers in the order the section lists them: by name lower-cased, character by character
// with no locale rules; equal names keep their list order.
std::vector<CustomerRowsModel::Row> sortedCustomerRows(const QList<PersonRecord> &customers,
                                                       const CustomerSalesIndex &index);

// Paints a customer's row: the person badge, name and subtitle, the total spent and the debt at
// the right, and the arrow.
class LEDGORA_APP_EXPORT CustomerRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 74;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace ledgora
