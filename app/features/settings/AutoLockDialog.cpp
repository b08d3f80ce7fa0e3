#include "features/settings/AutoLockDialog.h"

#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

AutoLockDialog::AutoLockDialog(int currentMinutes, QWidget *parent)
    : FormDialog(tr("Automatic screen lock"), dialogWidth, tr("Save"), false, parent)
{
    setObjectName(QStringLiteral("autoLockDialog"));
    auto *field = new DropdownField(tr("Lock after"), QString(), this);
    m_minutes = field->comboBox();
    m_minutes->setObjectName(QStringLiteral("lockMinutesBox"));
    m_minutes->setAccessibleName(tr("Lock after"));
    for (int minutes : {10, 15, 30})
        m_minutes->addItem(tr("%1 minutes").arg(minutes), minutes);
    const int index = m_minutes->findData(currentMinutes);
    m_minutes->setCurrentIndex(index >= 0 ? index : 0);
    fields()->addWidget(field);
}

void AutoLockDialog::save()
{
    accept();
}

int AutoLockDialog::minutes() const
{
    return m_minutes->currentData().toInt();
}

} // namespace ledgora
