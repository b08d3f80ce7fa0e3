#pragma once

#include "core/models/Records.h"
#include "ui/widgets/FormDialog.h"

class QComboBox;

namespace ledgora {

class AppStore;
class TextField;

// "Edit business information": the owner's display name and the business's name, type, address
// and currency, filled in from the store. Save gives the values back; nothing is checked.
class LEDGORA_APP_EXPORT BusinessInfoDialog : public FormDialog
{
    Q_OBJECT
public:
    static constexpr int dialogWidth = 520;

    BusinessInfoDialog(const AppStore &store, QWidget *parent = nullptr);

    // The fields as typed (the caller trims), and the currency chosen in the drop-down.
    QString ownerName() const;
    QString businessName() const;
    QString businessType() const;
    QString businessAddress() const;
    CurrencyOption currency() const;

    TextField *ownerNameField() const { return m_ownerName; }
    TextField *businessNameField() const { return m_businessName; }
    TextField *businessTypeField() const { return m_businessType; }
    TextField *addressField() const { return m_address; }
    QComboBox *currencyBox() const { return m_currency; }

    // Save closes the dialog with the values.
    void save() override;

private:
    TextField *m_ownerName;
    TextField *m_businessName;
    TextField *m_businessType;
    TextField *m_address;
    QComboBox *m_currency;
    QList<CurrencyOption> m_options; // in the drop-down's order
};

} // namespace ledgora
