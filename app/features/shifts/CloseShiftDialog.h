#pragma once

#include "core/store/shifts/ShiftFigures.h"
#include "ui/widgets/FormDialog.h"

class QLabel;

namespace ledgora {

class DashboardContext;
class TextField;

// "Close shift": what the drawer should hold (float, cash sales, cash refunds, pay-ins and
// pay-outs, expected cash), the cash counted, the difference as it is typed, and a note, which is
// needed when the count differs from the expected cash.
class LEDGORA_APP_EXPORT CloseShiftDialog : public FormDialog
{
    Q_OBJECT
public:
    static const QString closedMessage;     // "Shift closed."
    static const QString noteNeededMessage; // "The count differs from the expected cash: add a note."

    CloseShiftDialog(DashboardContext &context, QWidget *parent = nullptr);
    TextField *countedField() const { return m_counted; }
    TextField *noteField() const { return m_note; }
    QLabel *expectedLabel() const { return m_expected; }
    QLabel *differenceLabel() const { return m_difference; }
    // The closed shift's id once saved.
    const QString &closedShiftId() const { return m_closedId; }
    void save() override;

private:
    void updateDifference();

    DashboardContext &m_context;
    ShiftFigures m_figures;
    TextField *m_counted = nullptr;
    TextField *m_note = nullptr;
    QLabel *m_expected = nullptr;
    QLabel *m_difference = nullptr;
    QString m_closedId;
};

// "+1,000.00" / "-50.00" / "0.00" with the currency, for differences.
QString signedMoney(DashboardContext &context, double value);

} // namespace ledgora
