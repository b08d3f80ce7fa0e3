/*
 * Shows a receipt as text and writes it to a PDF or prints it. Saving and printing work from the
 * stored ReceiptContent, not from the preview's text. Both close the dialog on success, while a
 * cancelled or failed attempt leaves it open; only the ESC/POS route closes it without looking at
 * the outcome. The file chooser is shared by all these dialogs. A static initialiser registers the
 * opener with SectionRegistry, through which other pages reach the dialog.
 */
#include "features/receipts/ReceiptDialog.h"

#include "features/dashboard/SectionRegistry.h"
#include "features/receipts/ReceiptPrinting.h"
#include "features/receipts/ReceiptRenderer.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MessageBar.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace ledgora {

namespace {

QString askForPdfPath(QWidget *parent, const QString &suggestedPath)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save receipt as PDF"), suggestedPath,
                                        QStringLiteral("PDF (*.pdf)"));
}

// The chooser is built on the first call, so it is ready whatever the order of static
// initialisation. The reference lets setFileChooser replace it for every later save.
ReceiptDialog::FileChooser &fileChooser()
{
    static ReceiptDialog::FileChooser chooser = askForPdfPath;
    return chooser;
}

} // namespace

const QString ReceiptDialog::savedMessage = QStringLiteral("Receipt saved.");
const QString ReceiptDialog::saveFailedMessage = QStringLiteral("Receipt could not be saved.");
const QString ReceiptDialog::printFailedMessage = QStringLiteral("Receipt could not be printed.");

void ReceiptDialog::setFileChooser(FileChooser chooser)
{
    // An empty function brings the default back, because save() calls the chooser unchecked and
    // calling an empty std::function throws.
    fileChooser() = chooser ? std::move(chooser) : FileChooser(askForPdfPath);
}

ReceiptDialog::ReceiptDialog(const ReceiptContent &receipt, QWidget *parent)
    : FormDialog(QStringLiteral("Receipt"), 460, QStringLiteral("Save as PDF"), false, parent)
    , m_receipt(receipt)
{
    setObjectName(QStringLiteral("receiptDialog"));
    cancelButton()->setText(QStringLiteral("Close"));
    cancelButton()->setAccessibleName(QStringLiteral("Close"));
    saveButton()->setAccessibleName(QStringLiteral("Save as PDF"));

    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QStringLiteral("receiptPreview"));
    m_preview->setAccessibleName(QStringLiteral("Receipt"));
    m_preview->setReadOnly(true);
    // The preview is made once; changing the paper below does not lay it out again.
    m_preview->setPlainText(receiptTextLines(receipt).join(QLatin1Char('\n')));
    m_preview->setMinimumHeight(260);
    fields()->addWidget(m_preview);

    auto *paperLabel = new QLabel(QStringLiteral("Paper"), this);
    AppTheme::setTextColor(paperLabel, QColor(AppTheme::mutedText));
    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("receiptPaperCombo"));
    m_paper->setAccessibleName(QStringLiteral("Paper"));
    paperLabel->setBuddy(m_paper);
    for (ReceiptPaper paper : receiptPapers())
        m_paper->addItem(receiptPaperName(paper), int(paper));
    // The stored paper is selected before the signal is connected, so opening the dialog does not
    // write the setting back.
    m_paper->setCurrentIndex(m_paper->findData(int(loadReceiptPaper())));
    connect(m_paper, &QComboBox::currentIndexChanged, this, [this] { saveReceiptPaper(paper()); });

    auto *printButton = new QPushButton(QStringLiteral("Print"), this);
    printButton->setObjectName(QStringLiteral("printReceiptButton"));
    printButton->setAccessibleName(QStringLiteral("Print"));
    AppTheme::setVariant(printButton, QStringLiteral("outlined"));
    connect(printButton, &QPushButton::clicked, this, &ReceiptDialog::print);

    auto *row = new QHBoxLayout;
    row->addWidget(paperLabel);
    row->addWidget(m_paper, 1);
    row->addSpacing(8);
    row->addWidget(printButton);
    fields()->addLayout(row);
}

ReceiptDialog *ReceiptDialog::open(const ReceiptContent &receipt, QWidget *parent)
{
    // Only a dialog made here deletes itself, so callers must not keep the returned pointer beyond
    // its closing.
    auto *dialog = new ReceiptDialog(receipt, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The class name is needed because this class's static open hides QDialog::open, which shows
    // the dialog and returns without waiting for it.
    dialog->QDialog::open();
    return dialog;
}

ReceiptPaper ReceiptDialog::paper() const
{
    return ReceiptPaper(m_paper->currentData().toInt());
}

void ReceiptDialog::save()
{
    // The location is empty when the system knows no documents folder; the home folder is
    // suggested then.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // Receipt 42 suggests "Receipt-42.pdf"; a sale not numbered yet suggests plain "Receipt.pdf".
    const QString name = m_receipt.receiptNo > 0
        ? QStringLiteral("Receipt-%1.pdf").arg(m_receipt.receiptNo)
        : QStringLiteral("Receipt.pdf");
    QString path = fileChooser()(this, QDir(folder).filePath(name));
    if (path.isEmpty())
        return;
    // "march" becomes "march.pdf", while "march.PDF" stays as typed.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // The message is put on the parent because this dialog closes after a successful save and
    // would take the message with it.
    QWidget *anchor = parentWidget() ? parentWidget() : this;
    if (!writeReceiptPdf(path, m_receipt, paper())) {
        MessageBar::showMessage(anchor, saveFailedMessage);
        return;
    }
    MessageBar::showMessage(anchor, savedMessage);
    accept();
}

void ReceiptDialog::print()
{
    // A till with a thermal printer prints there, without the system's dialog; a failure is told
    // over the page the dialog was opened on.
    if (ReceiptPrinterSettings::load().isEscPos()) {
        // The paper chosen in this dialog is not passed on here; it applies to the PDF and to the
        // system's print dialog.
        ReceiptPrinting::print(parentWidget() ? parentWidget() : this, m_receipt, {});
        accept();
        return;
    }
    // The print dialog stores the user's choices in this printer, which printReceipt then draws
    // on, so it has to be declared before the dialog and outlive it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_receipt.receiptNo > 0 ? QStringLiteral("Receipt No. ") + QString::number(m_receipt.receiptNo)
                                               : QStringLiteral("Receipt"));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print receipt"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QWidget *anchor = parentWidget() ? parentWidget() : this;
    if (!printReceipt(printer, m_receipt, paper())) {
        MessageBar::showMessage(anchor, printFailedMessage);
        return;
    }
    accept();
}

namespace {

// The till and History open receipts through the dashboard's registry.
[[maybe_unused]] const bool receiptsRegistered = SectionRegistry::setReceiptOpener(
    [](const AppStore &store, const SaleTransaction &sale, QWidget *parent) -> QDialog * {
        // The texts are taken from the store at this moment; a dialog already open does not follow
        // later changes to the sale.
        return ReceiptDialog::open(receiptContent(store, sale), parent);
    });

} // namespace

} // namespace ledgora
