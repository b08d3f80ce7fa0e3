#include "features/settings/BranchesDialog.h"

#include "core/store/AppStore.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/TextField.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

BranchesDialog::BranchesDialog(AppStore &store, QWidget *parent)
    : FormDialog(tr("Branches"), dialogWidth, tr("Add branch"), false, parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("branchesDialog"));
    cancelButton()->setText(tr("Close"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("branchList"));
    m_list->setAccessibleName(tr("Branches"));
    m_list->setIconSize(QSize(24, 24));
    m_list->setSpacing(2);
    m_list->setFont(AppTheme::font(14, 600));
    fields()->addWidget(m_list, 1);

    m_name = addTextField(tr("New branch name"), QStringLiteral("branchName"));
    m_address = addTextField(tr("Address"), QStringLiteral("branchAddress"));
    fields()->parentWidget()->setFixedHeight(contentHeight);

    connect(&store, &AppStore::changed, this, &BranchesDialog::refill);
    refill();
}

void BranchesDialog::refill()
{
    m_list->clear();
    const QIcon shop = materialIcon(QStringLiteral("storefront"), QColor(AppTheme::lightGold));
    for (const BranchRecord &branch : m_store.business().branches) {
        const QString address = branch.address.isEmpty() ? tr("No address") : branch.address;
        auto *item = new QListWidgetItem(shop, branch.name + QLatin1Char('\n') + address, m_list);
        item->setData(Qt::UserRole, branch.id);
    }
}

void BranchesDialog::save()
{
    if (m_name->text().trimmed().isEmpty())
        return;
    // The store trims both and notifies; the list above follows it.
    m_store.business().addBranch(m_name->text(), m_address->text());
    m_name->setText(QString());
    m_address->setText(QString());
    m_name->lineEdit()->setFocus();
}

} // namespace ledgora
