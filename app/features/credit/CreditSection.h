#pragma once

#include "core/models/Records.h"
#include "features/credit/CreditRows.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QSet>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ledgora {

class EmptyMessage;
class ExpandableRowsView;
class ModuleFrame;

// "Credit / Debt": what the branch's credit sales come to (outstanding, collected, open), and the
// sales themselves in two views: the active debts, or the paid history. A sale's row opens onto
// its repayments and, while something is owed, the "Record payment" button. The chosen view and
// the open rows stay as they were when the user comes back.
class LEDGORA_APP_EXPORT CreditSection : public DashboardSection
{
    Q_OBJECT
public:
    CreditSection(DashboardContext &context, QWidget *parent = nullptr);
    ~CreditSection() override;

    void refresh() override;

    bool showPaidCredit() const { return m_showPaid; }
    // A half of the switch: false for the active debts, true for the paid history.
    void setShowPaidCredit(bool paid);

    // The repayment dialog for a sale and what follows it: the local checks, the payment, the
    // message. The balance shown and checked against is the one when the dialog opens.
    void recordCreditPaymentDialog(const SaleTransaction &sale);
    // A repayment is being sent; further ones are ignored until it has answered.
    bool recordingPayment() const { return m_recording; }

    const CreditOverview &overview() const { return m_overview; }
    CreditRowsModel *model() const { return m_model; }
    ExpandableRowsView *view() const { return m_view; }
    QPushButton *activeButton() const { return m_activeButton; }
    QPushButton *paidButton() const { return m_paidButton; }
    QLabel *noteLabel() const { return m_note; }
    EmptyMessage *emptyMessage() const { return m_empty; }
    bool showsEmptyMessage() const;
    // The value label of a figure card: "Outstanding", "Collected" or "Open credit sales".
    QLabel *statValue(const QString &label) const;

private:
    QWidget *makeDetail(int row);
    void updateSwitch();

    bool m_showPaid = false;
    bool m_recording = false;
    CreditOverview m_overview;
    QSet<QString> m_expanded;
    ModuleFrame *m_frame = nullptr;
    QList<QLabel *> m_stats;
    QPushButton *m_activeButton = nullptr;
    QPushButton *m_paidButton = nullptr;
    QLabel *m_note = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyMessage *m_empty = nullptr;
    CreditRowsModel *m_model = nullptr;
    CreditRowDelegate *m_delegate = nullptr;
    ExpandableRowsView *m_view = nullptr;
};

} // namespace ledgora
