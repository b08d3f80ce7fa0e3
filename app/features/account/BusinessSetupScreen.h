#pragma once

#include "AppExport.h"
#include "core/models/Records.h"
#include "ui/navigation/ScreenContext.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace ledgora {

class GoldButton;
class PickerField;
class TextField;

// Owner sign-up, second and last step: the business's name, type, currency, address and first
// branch. "Create business workspace" creates the owner's account with all of it in the sign-up
// data; the backend makes the business from there. When the address must be confirmed first,
// the verification screen takes this screen's place (so its back arrow returns to the sign-up
// form); a sign-up that signs in at once is followed by the application root to the dashboard.
class LEDGORA_APP_EXPORT BusinessSetupScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 760;

    // `fullName` and `email` come trimmed from the sign-up form, the password as typed.
    BusinessSetupScreen(const ScreenContext &context, const QString &fullName, const QString &email,
                        const QString &password, const QString &phone = QString(),
                        QWidget *parent = nullptr);

    QString email() const { return m_email; }
    QString businessType() const { return m_businessType; }
    std::optional<CurrencyOption> currency() const { return m_currency; }
    bool isBusy() const { return m_busy; }

    // The choosers: a dialog each; a dismissed dialog or a blank result changes nothing.
    void pickBusinessType();
    void pickCurrency();
    // What a chooser gives back (a blank type is ignored).
    void setBusinessType(const QString &type);
    void setCurrency(const CurrencyOption &currency);

    // The create step: one at a time; needs a business name, a type and a currency.
    void createWorkspace();

private:
    QCoro::Task<void> runCreate(QString branchName, QString address, QString businessName);
    bool isStillOpen() const;
    void setBusy(bool busy);

    ScreenContext m_context;
    QString m_fullName;
    QString m_email;
    QString m_password;
    QString m_phone;
    QString m_businessType;
    std::optional<CurrencyOption> m_currency;
    bool m_busy = false;

    TextField *m_businessName = nullptr;
    PickerField *m_typeField = nullptr;
    PickerField *m_currencyField = nullptr;
    TextField *m_address = nullptr;
    TextField *m_branchName = nullptr;
    GoldButton *m_create = nullptr;
};

} // namespace ledgora
