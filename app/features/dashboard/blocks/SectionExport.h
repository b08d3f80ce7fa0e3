#pragma once

#include "core/export/ExportTables.h"
#include "AppExport.h"

#include <QString>

#include <functional>

class QPushButton;

namespace ledgora {

class AppStore;
class DashboardContext;
class DashboardSection;

// The business's currency code for export headers ("GHS"), empty without a currency.
LEDGORA_APP_EXPORT QString exportCurrencyCode(const AppStore &store);

// An "Export CSV" button for a section: a click builds the table (at that moment, from the store)
// and runs the export, then puts its outcome in the message bar.
LEDGORA_APP_EXPORT QPushButton *sectionExportButton(DashboardSection *section, DashboardContext &context,
                                                    const QString &objectName,
                                                    std::function<CsvExport()> makeTable);

} // namespace ledgora
