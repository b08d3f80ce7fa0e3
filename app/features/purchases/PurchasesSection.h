#pragma once

#include "core/models/Records.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QList>

class QStackedWidget;

namespace ledgora {

class ModuleFrame;
class RecordRowsView;

// "Purchases / Stock In": the branch's stock receipts, newest first, each with its product and
// quantity, supplier and time, and its value (unit cost times quantity). The frame's
// "Receive stock" opens the receive dialog. Rows have no actions.
class LEDGORA_APP_EXPORT PurchasesSection : public DashboardSection
{
    Q_OBJECT
public:
    PurchasesSection(DashboardContext &context, QWidget *parent = nullptr);
    ~PurchasesSection() override;

    void refresh() override;

    // The receipts listed, newest first, as of the last refresh.
    const QList<PurchaseRecord> &shownReceipts() const { return m_receipts; }
    bool showsEmptyMessage() const;
    RecordRowsView *view() const { return m_view; }

private:
    QList<PurchaseRecord> m_receipts;
    ModuleFrame *m_frame = nullptr;
    QStackedWidget *m_stack = nullptr;
    RecordRowsView *m_view = nullptr;
};

} // namespace ledgora
