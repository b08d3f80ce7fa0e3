#pragma once

#include "core/models/Records.h"
#include "AppExport.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace ledgora {

class DashboardContext;

// What an opened credit sale shows: "Paid: ...  •  Remaining: ...", where Paid is the sum of the
// repayments listed below it; after a return, what came back, how it was settled (off the debt,
// refunded) and the net total, so that the figures add up; the "Record payment" button while the
// sale is not settled, and its repayments, newest first, each with who received it.
class LEDGORA_APP_EXPORT CreditSaleDetail : public QWidget
{
    Q_OBJECT
public:
    CreditSaleDetail(DashboardContext &context, const SaleTransaction &sale, double balance,
                     std::function<void()> recordPayment, QWidget *parent = nullptr);

    // Null for a settled sale.
    QPushButton *recordButton() const { return m_record; }
    int repaymentEntries() const { return m_entries; }

private:
    QPushButton *m_record = nullptr;
    int m_entries = 0;
};

} // namespace ledgora
