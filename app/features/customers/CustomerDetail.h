#pragma once

#include "core/models/Records.h"
#include "AppExport.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace ledgora {

class DashboardContext;

// One small figure card of a customer: a gold icon, a small grey label and the value in bold.
LEDGORA_APP_EXPORT QWidget *customerMetric(const QString &label, const QString &value, const QString &icon);

// What an opened customer row shows: the three figure cards ("Total spent", "Current debt",
// "Credit repaid"), the "Edit customer" button with the time of the last purchase, and the
// purchase history (the 20 newest matching sales), all from the store as it is now.
class LEDGORA_APP_EXPORT CustomerDetail : public QWidget
{
    Q_OBJECT
public:
    static constexpr int historyLimit = 20;

    CustomerDetail(DashboardContext &context, const PersonRecord &customer,
                   std::function<void()> edit, QWidget *parent = nullptr);

    QPushButton *editButton() const { return m_edit; }
    // The sales listed under "Purchase history" (0 when the customer has none).
    int historyEntries() const { return m_entries; }

private:
    QPushButton *m_edit = nullptr;
    int m_entries = 0;
};

} // namespace ledgora
