#include "features/settings/AutoLockDialog.h"

#include "ui/widgets/TextField.h"

#include <QAbstractItemView>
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
    // The field's flat drop-down sizes its popup a row short, which hides one of the three
    // periods behind scroll arrows: the list asks for room for all of them.
    QAbstractItemView *list = m_minutes->view();
    list->setMinimumHeight(list->sizeHintForRow(0) * m_minutes->count() + 2 * list->frameWidth());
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
