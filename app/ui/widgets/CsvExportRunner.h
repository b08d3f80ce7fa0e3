#pragma once

#include "core/export/ExportTables.h"
#include "AppExport.h"

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace ledgora {

// Writing an export to a file the user chose. The file is written in chunks with the event loop
// running between them, so the window keeps painting; past progressThreshold items a modal
// progress dialog shows the rows written and offers "Cancel". The file appears only once it is
// complete: a cancelled or failed export leaves whatever was there before untouched.
struct CsvExportOutcome
{
    enum Result { Written, Cancelled, Failed, NotChosen };
    Result result = NotChosen;
    QString path;
    qsizetype items = 0; // items written (sales, products, ...)
    QString error;
};

inline constexpr qsizetype csvProgressThreshold = 2000;

// Writes the export to the path; parent is the progress dialog's parent.
LEDGORA_APP_EXPORT CsvExportOutcome writeCsvExport(const CsvExport &table, const QString &path,
                                                   QWidget *parent);

// Asks for the file (the platform's save dialog, starting from the suggested name in the user's
// documents folder), then writes it. NotChosen when the user cancelled the dialog.
LEDGORA_APP_EXPORT CsvExportOutcome exportCsv(const CsvExport &table, QWidget *parent);

// The message for the message bar: "Exported 120 rows to sales-2025-06-01.csv.", "Export
// cancelled.", "Could not write the file: ..."; empty when no file was chosen.
LEDGORA_APP_EXPORT QString csvExportMessage(const CsvExportOutcome &outcome);

// Asks for a file name to save to; empty when cancelled. Replaceable so that tests choose the file.
using CsvFilePicker = std::function<QString(QWidget *parent, const QString &title, const QString &suggested)>;
LEDGORA_APP_EXPORT void setCsvFilePicker(CsvFilePicker picker);

// The "Export CSV" button of a section (outlined, download icon).
LEDGORA_APP_EXPORT QPushButton *csvExportButton(const QString &objectName, QWidget *parent = nullptr);

} // namespace ledgora
