#pragma once

#include "features/receipts/ReceiptContent.h"
#include "features/receipts/ReceiptPaper.h"
#include "ui/widgets/FormDialog.h"

#include <functional>

class QComboBox;
class QPlainTextEdit;

namespace ledgora {

// "Print receipt": the receipt as text, the till's paper (kept in the user's settings when
// changed), "Print" through the system's print dialog and "Save as PDF".
class LEDGORA_APP_EXPORT ReceiptDialog : public FormDialog
{
    Q_OBJECT
public:
    static const QString savedMessage;       // "Receipt saved."
    static const QString saveFailedMessage;  // "Receipt could not be saved."
    static const QString printFailedMessage; // "Receipt could not be printed."

    ReceiptDialog(const ReceiptContent &receipt, QWidget *parent = nullptr);

    // Opens the dialog for `receipt` over `parent`; it deletes itself when closed.
    static ReceiptDialog *open(const ReceiptContent &receipt, QWidget *parent);

    // Where "Save as PDF" writes: asks the user by default; tests set a chooser that answers
    // (an empty path cancels).
    using FileChooser = std::function<QString(QWidget *parent, const QString &suggestedPath)>;
    static void setFileChooser(FileChooser chooser);

    ReceiptPaper paper() const;
    void save() override; // Save as PDF
    void print();

private:
    ReceiptContent m_receipt;
    QComboBox *m_paper;
    QPlainTextEdit *m_preview;
};

} // namespace ledgora
