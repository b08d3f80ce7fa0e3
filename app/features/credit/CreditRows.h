#pragma once

#include "core/store/customers/CustomerSalesIndex.h"
#include "AppExport.h"
#include "features/dashboard/blocks/DetailRowsModel.h"

#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace ledgora {

// What the Credit section shows of the branch's credit sales: the figure cards, and the sales of
// each view (active debts, paid history), newest first.
struct CreditOverview
{
    double creditTotal = 0.0;
    double collected = 0.0;
    double outstanding = 0.0; // credit total less collected, never below 0
    std::vector<int> active;  // ranks in the index: balance above half a cent
    std::vector<int> paid;    // ranks in the index: settled

    int openCount() const { return int(active.size()); }
};
LEDGORA_APP_EXPORT CreditOverview creditOverview(const CustomerSalesIndex &index);

// The rows of one view of the Credit section: one per credit sale, each with one child row that
// holds its detail when open (see ExpandableRowsView). Figures are taken from the index when the
// rows are set; texts are written when the view asks for them.
class LEDGORA_APP_EXPORT CreditRowsModel : public DetailRowsModel
{
    Q_OBJECT
public:
    enum Role {
        SaleIdRole = Qt::UserRole + 1,
        SubtitleRole,     // "0803 • 2025-01-04 • Part paid"
        BalanceTextRole,  // "Balance ₦50"
        OriginalTextRole, // "Original ₦100"
        SettledRole,
        ExpandedRole,
    };

    struct Row
    {
        SaleTransaction sale;
        double total = 0.0;    // net of returns
        double paid = 0.0;     // repayments less what returns paid back
        double balance = 0.0;
        double original = 0.0; // as rung up
        double returned = 0.0; // what returns took back, at the prices sold
    };

    CreditRowsModel(std::function<QString(double)> money, const QSet<QString> &expanded,
                    QObject *parent = nullptr);

    void setRows(const CustomerSalesIndex &index, const std::vector<int> &ranks);
    const Row &rowAt(int row) const { return m_rows[size_t(row)]; }
    int saleCount() const { return int(m_rows.size()); }

    // "Credit customer" when the sale names nobody.
    static QString titleOf(const Row &row);
    // "Paid" (settled), "Part paid" (something paid) or "Unpaid".
    static QString statusOf(const Row &row);
    QString subtitleOf(const Row &row) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    int topRowCount() const override { return saleCount(); }

private:
    std::function<QString(double)> m_money;
    const QSet<QString> &m_expanded;
    std::vector<Row> m_rows;
};

// Paints a credit sale's row: the badge (a check when settled, a person otherwise), the customer
// and subtitle, the balance and the original total at the right, and the arrow.
class LEDGORA_APP_EXPORT CreditRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 74;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The green of a settled debt; the palette has none.
inline constexpr QRgb creditPaidGreen = 0xFF4CAF50;

} // namespace ledgora
