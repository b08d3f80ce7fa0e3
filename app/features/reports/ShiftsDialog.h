#pragma once

#include "core/store/shifts/ShiftStore.h"

#include "AppExport.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTableWidget;

namespace ledgora {

class DashboardContext;
struct CsvExport;

// "Shifts" under Reports (owner and managers): every shift of the branch as the backend holds it,
// newest first, with the float, the backend's expected cash, the count and the difference; a
// difference is highlighted, and so is a shift whose till expected another figure than the
// backend. "Export CSV" writes the list.
class LEDGORA_APP_EXPORT ShiftsDialog : public QDialog
{
    Q_OBJECT
public:
    static const QString loadFailedMessage; // "Shifts could not be loaded."

    ShiftsDialog(DashboardContext &context, QWidget *parent = nullptr);

    // Reads the shifts from the backend and fills the table.
    void load();
    void setShifts(QList<ShiftRecord> shifts);
    const QList<ShiftRecord> &shifts() const { return m_shifts; }
    QTableWidget *table() const { return m_table; }
    QLabel *statusLabel() const { return m_status; }
    void exportCsv();

private:
    DashboardContext &m_context;
    QList<ShiftRecord> m_shifts;
    QTableWidget *m_table = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_export = nullptr;
    bool m_loading = false;
};

// The shifts as a CSV export, one row each.
LEDGORA_APP_EXPORT CsvExport shiftsExport(const QList<ShiftRecord> &shifts, const QString &currencyCode,
                                          const QString &suggestedName);

} // namespace ledgora
