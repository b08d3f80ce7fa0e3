/*
 * Shows a finished shift report as read-only monospaced text and sends the same lines to a PDF
 * file or a printer. The dialog keeps its own copy of the report, so the preview, the PDF and the
 * printout come from one set of lines. Both outputs go through drawReport and differ only in how
 * the QPrinter is set up. The question of where to save goes through one replaceable function
 * shared by all instances of the dialog. A cancelled choice leaves the dialog open.
 */
#include "features/shifts/ShiftReportDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/widgets/MessageBar.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// The default chooser. Qt returns an empty string when the user cancels, which save() takes as "do
// nothing".
QString askForPdfPath(QWidget *parent, const QString &suggestedPath)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save shift report as PDF"), suggestedPath,
                                        QStringLiteral("PDF (*.pdf)"));
}

// Returns a reference, so setFileChooser replaces the very object that save() calls. The static is
// built on first use and so doesn't depend on initialisation order between source files.
ShiftReportDialog::FileChooser &fileChooser()
{
    static ShiftReportDialog::FileChooser chooser = askForPdfPath;
    return chooser;
}

// The fixed-pitch font keeps columns padded with spaces aligned on paper. The printer must be
// fully configured before this call, because print() starts output at once.
void drawReport(QPrinter &printer, const ShiftReport &report)
{
    QTextDocument document;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    document.setDefaultFont(font);
    document.setPlainText(report.lines.join(QLatin1Char('\n')));
    document.print(&printer);
}

} // namespace

const QString ShiftReportDialog::savedMessage = QStringLiteral("Shift report saved.");
const QString ShiftReportDialog::saveFailedMessage = QStringLiteral("Shift report could not be saved.");

void ShiftReportDialog::setFileChooser(FileChooser chooser)
{
    // An empty std::function would throw when save() calls it, so an empty argument brings back
    // the default chooser.
    fileChooser() = chooser ? std::move(chooser) : FileChooser(askForPdfPath);
}

bool writeShiftReportPdf(const QString &path, const ShiftReport &report)
{
    const QFileInfo info(path);
    // Only the folder is checked here, and it is not created. The file itself may not exist yet.
    if (!info.absoluteDir().exists())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(report.title);
    drawReport(printer, report);
    // A missing or an empty file both have size 0 and give false.
    return QFileInfo(path).size() > 0;
}

ShiftReportDialog::ShiftReportDialog(const ShiftReport &report, QWidget *parent)
    : FormDialog(QStringLiteral("Shift report"), 520, QStringLiteral("Save as PDF"), false, parent)
    , m_report(report)
{
    setObjectName(QStringLiteral("shiftReportDialog"));
    saveButton()->setAccessibleName(QStringLiteral("Save as PDF"));
    cancelButton()->setText(QStringLiteral("Close"));
    cancelButton()->setAccessibleName(QStringLiteral("Close"));
    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QStringLiteral("shiftReportPreview"));
    m_preview->setAccessibleName(report.title);
    m_preview->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    m_preview->setFont(font);
    m_preview->setPlainText(report.lines.join(QLatin1Char('\n')));
    m_preview->setMinimumHeight(380);
    fields()->addWidget(m_preview);

    auto *printButton = new QPushButton(QStringLiteral("Print"), this);
    printButton->setObjectName(QStringLiteral("printShiftReportButton"));
    printButton->setAccessibleName(QStringLiteral("Print"));
    AppTheme::setVariant(printButton, QStringLiteral("outlined"));
    connect(printButton, &QPushButton::clicked, this, &ShiftReportDialog::print);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(printButton);
    fields()->addLayout(row);
}

void ShiftReportDialog::save()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The first letter of the title tells the two kinds apart: "Z report" at 14:07 gives
    // "Shift-Z-", the eight-digit date, then "-1407.pdf". Two saves within one minute suggest the
    // same name.
    const QString name = QStringLiteral("Shift-%1-%2.pdf")
                             .arg(m_report.title.left(1), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
    QString path = fileChooser()(this, QDir(folder).filePath(name));
    if (path.isEmpty())
        return;
    // "till" becomes "till.pdf", while "till.PDF" stays as it is because case is ignored.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // The parent remains when accept() closes this dialog, so it is preferred for the message. The
    // dialog itself serves only when it has no parent.
    QWidget *anchor = parentWidget() ? parentWidget() : this;
    if (!writeShiftReportPdf(path, m_report)) {
        MessageBar::showMessage(anchor, saveFailedMessage);
        return;
    }
    MessageBar::showMessage(anchor, savedMessage);
    accept();
}

void ShiftReportDialog::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_report.title);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print shift report"));
    // Cancelling the system dialog returns to the report, so the user can still save it.
    if (dialog.exec() != QDialog::Accepted)
        return;
    drawReport(printer, m_report);
    accept();
}

} // namespace ledgora
