#include "features/till/PendingSalesDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/dashboard/blocks/DashboardFormat.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ledgora {

PendingSalesDialog::PendingSalesDialog(AppStore &store, std::function<QString(double)> money,
                                       QWidget *parent)
    : FormDialog(QStringLiteral("Sales that need attention"), dialogWidth, QStringLiteral("Try again"),
                 false, parent)
    , m_store(store)
    , m_money(std::move(money))
{
    setObjectName(QStringLiteral("pendingSalesDialog"));
    auto *about = new QLabel(
        QStringLiteral("These sales were made on this till but the backend did not take them. They stay "
                       "here until it does."),
        this);
    about->setWordWrap(true);
    fields()->addWidget(about);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("pendingSalesList"));
    m_list->setAccessibleName(QStringLiteral("Sales that need attention"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Rung up"), QStringLiteral("Total"), QStringLiteral("Payment"),
                             QStringLiteral("Cashier"), QStringLiteral("Reason")});
    m_list->header()->setStretchLastSection(true);
    m_list->setMinimumHeight(260);
    fields()->addWidget(m_list);
    cancelButton()->setText(QStringLiteral("Close"));
    cancelButton()->setAccessibleName(QStringLiteral("Close"));
    saveButton()->setAccessibleName(QStringLiteral("Try again"));
    connect(&store.local(), &LocalStore::statusChanged, this, &PendingSalesDialog::rebuild);
    rebuild();
}

void PendingSalesDialog::rebuild()
{
    m_list->clear();
    const QList<OutboxSale> sales = m_store.local().attentionSales();
    for (const OutboxSale &sale : sales) {
        const SaleTransaction record = LocalStore::saleRecord(sale);
        auto *item = new QTreeWidgetItem(
            m_list, {DashboardFormat::dateTime(record.created_at), m_money(record.total()),
                     sale.payment_method, sale.cashier_name, sale.reason});
        item->setToolTip(4, sale.reason);
    }
    for (int column = 0; column < 4; ++column)
        m_list->resizeColumnToContents(column);
    saveButton()->setEnabled(!sales.isEmpty());
}

void PendingSalesDialog::save()
{
    for (const OutboxSale &sale : m_store.local().attentionSales())
        m_store.local().retry(sale.id);
    accept();
}

namespace {

[[maybe_unused]] const bool registered = SectionRegistry::addAction(
    DashboardAction::salesNeedingAttention, [](DashboardContext &context) {
        AppStore &store = context.store();
        auto money = [&store](double value) {
            return DashboardFormat::money(value, store.business().currencySymbol());
        };
        PendingSalesDialog dialog(store, money, context.page());
        dialog.exec();
    });

} // namespace

} // namespace ledgora
