#include "features/settings/BusinessInfoDialog.h"

#include "core/constants/BusinessOptions.h"
#include "core/store/AppStore.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace ledgora {

BusinessInfoDialog::BusinessInfoDialog(const AppStore &store, QWidget *parent)
    : FormDialog(tr("Edit business information"), dialogWidth, tr("Save"), true, parent)
{
    setObjectName(QStringLiteral("businessInfoDialog"));
    // The fields scroll as one; the scroll area is named for assistive technology by the title.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("formDialogScroll")))
        scroll->setAccessibleName(title());
    m_ownerName = addTextField(tr("Owner display name"), QStringLiteral("ownerName"));
    m_ownerName->setText(store.session().owner_name);
    m_businessName = addTextField(tr("Business name"), QStringLiteral("businessName"));
    m_businessName->setText(store.business().business_name);
    m_businessType = addTextField(tr("Business type"), QStringLiteral("businessType"));
    m_businessType->setText(store.business().business_type);
    m_address = addTextField(tr("Business address"), QStringLiteral("businessAddress"));
    m_address->setText(store.business().business_address);

    auto *currencyField = new DropdownField(tr("Currency"), QString(), this);
    m_currency = currencyField->comboBox();
    m_currency->setObjectName(QStringLiteral("currencyBox"));
    m_currency->setAccessibleName(tr("Currency"));
    // Every currency of the list; a business whose currency is not in it (a code loaded as it
    // stood) keeps that one as the first entry, so saving does not change it unasked.
    m_options = currencyOptions();
    const std::optional<CurrencyOption> &held = store.business().currency;
    int current = 0; // the first entry when the store holds no currency
    if (held) {
        const auto found = std::find_if(m_options.cbegin(), m_options.cend(), [&](const CurrencyOption &o) {
            return o.currency_code == held->currency_code;
        });
        if (found == m_options.cend())
            m_options.prepend(*held);
        else
            current = int(found - m_options.cbegin());
    }
    for (const CurrencyOption &option : std::as_const(m_options))
        m_currency->addItem(option.label(), option.currency_code);
    m_currency->setCurrentIndex(current);
    fields()->addWidget(currencyField);
}

void BusinessInfoDialog::save()
{
    accept();
}

QString BusinessInfoDialog::ownerName() const
{
    return m_ownerName->text();
}

QString BusinessInfoDialog::businessName() const
{
    return m_businessName->text();
}

QString BusinessInfoDialog::businessType() const
{
    return m_businessType->text();
}

QString BusinessInfoDialog::businessAddress() const
{
    return m_address->text();
}

CurrencyOption BusinessInfoDialog::currency() const
{
    return m_options.value(m_currency->currentIndex());
}

} // namespace ledgora
