#pragma once

#include "core/models/Records.h"
#include "AppExport.h"

#include <QAbstractItemModel>
#include <QSet>

#include <functional>
#include <vector>

namespace ledgora {

// The rows of History and of the daily report: one top-level row per sale, newest first (the
// reverse of the store's list order), with the sale's lines as its children. It keeps a shallow
// copy of the store's sales list and positions into it, and writes each row's texts only when the
// view asks for them, so that a list of 50,000 sales is ready at once.
class LEDGORA_APP_EXPORT SaleRowsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum class Kind {
        History, // title with the item count; date in the subtitle; cost and profit
        Report,  // time and total only; no cost or profit
    };

    enum Role {
        SaleIdRole = Qt::UserRole + 1,
        SubtitleRole,
        CostTextRole,   // "Cost ₦7.50" (History only)
        ProfitTextRole, // "Profit ₦6.50" (History only)
        AmountTextRole, // a line's price x quantity
        IsLineRole,
        ExpandedRole,
        ReceiptRowRole, // History: the row under an opened sale's lines, "Receipt No. 42"
        ReturnRowRole,  // a return of the sale, under its lines: what came back, the refund
        ReturnActionRowRole, // History, when returns may be taken: "Return items"
    };

    struct Formatters
    {
        std::function<QString(double)> money;
        std::function<QString(const QDateTime &)> time;
        std::function<QString(const QDateTime &)> date;
    };

    SaleRowsModel(Kind kind, Formatters formatters, const QSet<QString> &expanded, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }

    // The sales to show: `positions` index `sales` in list order; the rows show them reversed.
    void setSales(const QList<SaleTransaction> &sales, std::vector<qsizetype> positions);
    const SaleTransaction &saleAt(int row) const;
    int saleCount() const { return int(m_positions.size()); }
    // The top-level rows whose sale id is in `ids`.
    QList<int> rowsOf(const QSet<QString> &ids) const;
    // The expanded set changed for this row: its arrow is repainted.
    void expansionChanged(int row);

    // The texts of a row, as the view shows them.
    QString titleOf(const SaleTransaction &sale) const;
    QString subtitleOf(const SaleTransaction &sale) const;
    static QString lineText(const SaleLine &line); // "Rice ×2"
    // A sale still on this till, not stored by the backend yet.
    static inline const QString notSentText = QStringLiteral("Not sent yet");
    static QString receiptNumberText(qint64 receiptNo); // "Receipt No. 42"
    static const QString printReceiptText;             // "Print receipt"
    static QString returnText(const SaleReturnRecord &back); // "Returned Rice ×1 (not restocked) • Damaged"
    static const QString returnItemsText;                    // "Return items"
    // History opens a sale onto its lines, its returns and one more row: its receipt number and
    // "Print receipt"; and where the user may take returns and something is left to take back,
    // a last row offering "Return items". The daily report shows the lines and the returns.
    bool hasReceiptRow() const { return m_kind == Kind::History; }
    void setReturnsAllowed(bool allowed);
    bool returnsAllowed() const { return m_returnsAllowed; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    enum class Child { Line, Return, Receipt, ReturnAction, None };
    Child childKind(const SaleTransaction &sale, int row) const;
    int childCount(const SaleTransaction &sale) const;
    bool offersReturn(const SaleTransaction &sale) const;

    bool m_returnsAllowed = false;
    Kind m_kind;
    Formatters m_format;
    const QSet<QString> &m_expanded;
    QList<SaleTransaction> m_sales;
    std::vector<qsizetype> m_positions;
};

} // namespace ledgora
