#include "ui/widgets/CsvExportRunner.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace ledgora {

namespace {

QString pickWithDialog(QWidget *parent, const QString &title, const QString &suggested)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString path = QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(suggested),
                                                QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    return path;
}

CsvFilePicker &filePicker()
{
    static CsvFilePicker picker = pickWithDialog;
    return picker;
}

// Items per chunk; the event loop runs between chunks. A sale with a few lines makes a few hundred
// bytes, so a chunk is well under a tenth of a second of work.
constexpr qsizetype chunkItems = 500;

} // namespace

void setCsvFilePicker(CsvFilePicker picker)
{
    filePicker() = picker ? std::move(picker) : CsvFilePicker(pickWithDialog);
}

CsvExportOutcome writeCsvExport(const CsvExport &table, const QString &path, QWidget *parent)
{
    CsvExportOutcome outcome;
    outcome.path = path;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.result = CsvExportOutcome::Failed;
        outcome.error = file.errorString();
        return outcome;
    }

    std::unique_ptr<QProgressDialog> progress;
    if (table.itemCount > csvProgressThreshold) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Writing %1...").arg(QFileInfo(path).fileName()),
                                                     QStringLiteral("Cancel"), 0, int(table.itemCount), parent);
        progress->setObjectName(QStringLiteral("csvExportProgress"));
        progress->setWindowTitle(table.title);
        progress->setAccessibleName(table.title);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setValue(0);
    }

    CsvWriter writer;
    writer.row(table.header);
    bool ok = file.write(CsvWriter::utf8Bom()) >= 0 && file.write(writer.takeUtf8()) >= 0;
    qsizetype item = 0;
    while (ok && item < table.itemCount) {
        const qsizetype end = std::min(table.itemCount, item + chunkItems);
        for (; item < end; ++item)
            table.writeItem(item, writer);
        ok = file.write(writer.takeUtf8()) >= 0;
        if (progress) {
            progress->setValue(int(item));
            QCoreApplication::processEvents();
            if (progress->wasCanceled()) {
                file.cancelWriting();
                outcome.result = CsvExportOutcome::Cancelled;
                outcome.items = item;
                return outcome;
            }
        }
    }
    if (!ok || !file.commit()) {
        outcome.result = CsvExportOutcome::Failed;
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.result = CsvExportOutcome::Written;
    outcome.items = table.itemCount;
    return outcome;
}

CsvExportOutcome exportCsv(const CsvExport &table, QWidget *parent)
{
    const QString path = filePicker()(parent, table.title, table.suggestedName);
    if (path.isEmpty())
        return {};
    return writeCsvExport(table, path, parent);
}

QString csvExportMessage(const CsvExportOutcome &outcome)
{
    switch (outcome.result) {
    case CsvExportOutcome::Written:
        return QStringLiteral("Exported %1 to %2.")
            .arg(outcome.items == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(outcome.items),
                 QFileInfo(outcome.path).fileName());
    case CsvExportOutcome::Cancelled:
        return QStringLiteral("Export cancelled. No file was written.");
    case CsvExportOutcome::Failed:
        return QStringLiteral("Could not write the file: %1").arg(outcome.error);
    case CsvExportOutcome::NotChosen:
        break;
    }
    return QString();
}

QPushButton *csvExportButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("Export CSV"), parent);
    button->setObjectName(objectName);
    button->setAccessibleName(button->text());
    button->setToolTip(QStringLiteral("Save this list as a CSV file for a spreadsheet"));
    button->setIcon(materialIcon(QStringLiteral("download"), AppTheme::color(AppTheme::brightText), 18));
    AppTheme::setVariant(button, QStringLiteral("outlined"));
    return button;
}

} // namespace ledgora
