#pragma once

#include "AppExport.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace ledgora {

class DashboardContext;

// The till's shift strip above the scan field: whether a shift is open, since when and the cash
// the drawer should hold, with "Open shift", "Pay in", "Pay out", "Close shift" and the shift's
// report. A closed shift's Z report opens as soon as it is closed.
class LEDGORA_APP_EXPORT ShiftBar : public QWidget
{
    Q_OBJECT
public:
    explicit ShiftBar(DashboardContext &context, QWidget *parent = nullptr);

public Q_SLOTS:
    void refresh();

public:

    void openShift();
    void payIn();
    void payOut();
    void closeShift();
    // The open shift's X report, or the last closed shift's Z report.
    void showReport();
    void showReportOf(const QString &shiftId);

    QLabel *statusLabel() const { return m_status; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *payInButton() const { return m_payIn; }
    QPushButton *payOutButton() const { return m_payOut; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *reportButton() const { return m_report; }

private:
    QPushButton *button(const QString &text, const QString &objectName, const QString &variant);

    DashboardContext &m_context;
    QLabel *m_status = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_payIn = nullptr;
    QPushButton *m_payOut = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_report = nullptr;
};

} // namespace ledgora
