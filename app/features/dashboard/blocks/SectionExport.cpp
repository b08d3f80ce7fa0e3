#include "features/dashboard/blocks/SectionExport.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSection.h"
#include "ui/widgets/CsvExportRunner.h"

#include <QPointer>
#include <QPushButton>

namespace ledgora {

QString exportCurrencyCode(const AppStore &store)
{
    return store.business().currency ? store.business().currency->currency_code : QString();
}

QPushButton *sectionExportButton(DashboardSection *section, DashboardContext &context, const QString &objectName,
                                 std::function<CsvExport()> makeTable)
{
    QPushButton *button = csvExportButton(objectName);
    QObject::connect(button, &QPushButton::clicked, section, [section, &context, makeTable = std::move(makeTable)] {
        QPointer<DashboardSection> alive(section);
        const CsvExportOutcome outcome = exportCsv(makeTable(), context.page());
        // The event loop ran while the file was written: the dashboard may be gone.
        if (!alive || !context.isShown())
            return;
        const QString message = csvExportMessage(outcome);
        if (!message.isEmpty())
            context.showMessage(message);
    });
    return button;
}

} // namespace ledgora
