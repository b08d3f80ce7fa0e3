#pragma once

#include "features/shifts/ShiftReport.h"
#include "ui/widgets/FormDialog.h"

#include <functional>

class QPlainTextEdit;

namespace ledgora {

// "Shift report": the X or Z report as text, "Print" through the system's print dialog and
// "Save as PDF".
class LEDGORA_APP_EXPORT ShiftReportDialog : public FormDialog
{
    Q_OBJECT
public:
    static const QString savedMessage;      // "Shift report saved."
    static const QString saveFailedMessage; // "Shift report could not be saved."

    ShiftReportDialog(const ShiftReport &report, QWidget *parent = nullptr);

    // Where "Save as PDF" writes: asks the user by default; tests set a chooser that answers (an
    // empty path cancels).
    using FileChooser = std::function<QString(QWidget *parent, const QString &suggestedPath)>;
    static void setFileChooser(FileChooser chooser);

    QPlainTextEdit *preview() const { return m_preview; }
    void save() override; // Save as PDF
    void print();

private:
    ShiftReport m_report;
    QPlainTextEdit *m_preview = nullptr;
};

// The report drawn as a page of monospaced text on a PDF file; false when it cannot be written.
LEDGORA_APP_EXPORT bool writeShiftReportPdf(const QString &path, const ShiftReport &report);

} // namespace ledgora
