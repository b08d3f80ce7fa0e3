#include "features/account/BusinessSetupScreen.h"

#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/session/SessionStore.h"
#include "features/account/AccountPage.h"
#include "features/account/BusinessTypePicker.h"
#include "features/account/CurrencyPicker.h"
#include "features/account/PickerField.h"
#include "features/account/VerifyEmailScreen.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"
#include "ui/widgets/TextField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>

namespace ledgora {

namespace {
const QString kTypePlaceholder = QStringLiteral("Choose or type your business type");
const QString kCurrencyPlaceholder = QStringLiteral("Choose currency");
const QString kMainBranch = QStringLiteral("Main Branch");
} // namespace

BusinessSetupScreen::BusinessSetupScreen(const ScreenContext &context, const QString &fullName,
                                         const QString &email, const QString &password,
                                         const QString &phone, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_fullName(fullName)
    , m_email(email)
    , m_password(password)
    , m_phone(phone)
{
    setObjectName(QStringLiteral("businessSetupScreen"));
    const AccountPage page =
        buildAccountPage(this, context.navigator, maxWidth, tr("Set up your business"), false);
    FormCard *card = page.card;

    QLabel *step = AppTheme::label(tr("STEP 2 OF 2"), 11, 800, AppTheme::lightGold, card);
    step->setObjectName(QStringLiteral("stepLabel"));
    QFont stepFont = step->font();
    stepFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    step->setFont(stepFont);
    page.backRow->addWidget(step, 0, Qt::AlignVCenter);
    card->addSpacing(24);

    m_businessName = accountField(card, tr("Business name"), QStringLiteral("storefront"),
                                  QStringLiteral("businessNameEdit"), tr("Type your business name"));
    card->addWidget(m_businessName);
    card->addSpacing(14);

    m_typeField = new PickerField(tr("Business type"), QStringLiteral("category"), card);
    m_typeField->setObjectName(QStringLiteral("businessTypeField"));
    m_typeField->setValue(kTypePlaceholder, true);
    connect(m_typeField, &PickerField::clicked, this, &BusinessSetupScreen::pickBusinessType);
    card->addWidget(m_typeField);
    card->addSpacing(14);

    m_currencyField = new PickerField(tr("Currency"), QStringLiteral("payments"), card);
    m_currencyField->setObjectName(QStringLiteral("currencyField"));
    m_currencyField->setValue(kCurrencyPlaceholder, true);
    connect(m_currencyField, &PickerField::clicked, this, &BusinessSetupScreen::pickCurrency);
    card->addWidget(m_currencyField);
    card->addSpacing(14);

    m_address = accountField(card, tr("Business address"), QStringLiteral("location_on"),
                             QStringLiteral("businessAddressEdit"));
    card->addWidget(m_address);
    card->addSpacing(14);

    m_branchName = accountField(card, tr("Main branch name"), QStringLiteral("account_tree"),
                                QStringLiteral("branchNameEdit"));
    m_branchName->setText(kMainBranch);
    card->addWidget(m_branchName);
    card->addSpacing(22);

    m_create = new GoldButton(tr("Create business workspace"), [this] { createWorkspace(); },
                              QStringLiteral("check"), card);
    m_create->setObjectName(QStringLiteral("createWorkspaceButton"));
    card->addWidget(m_create);

    setFocusProxy(m_businessName->lineEdit());
}

bool BusinessSetupScreen::isStillOpen() const
{
    return m_context.navigator.holds(this);
}

void BusinessSetupScreen::pickBusinessType()
{
    QPointer<BusinessSetupScreen> self(this);
    const std::optional<QString> chosen = BusinessTypePicker::pick(this);
    if (self && chosen)
        setBusinessType(*chosen);
}

void BusinessSetupScreen::pickCurrency()
{
    QPointer<BusinessSetupScreen> self(this);
    const std::optional<CurrencyOption> chosen = CurrencyPicker::pick(this);
    if (self && chosen)
        setCurrency(*chosen);
}

void BusinessSetupScreen::setBusinessType(const QString &type)
{
    const QString trimmed = type.trimmed();
    if (trimmed.isEmpty())
        return;
    m_businessType = trimmed;
    m_typeField->setValue(trimmed, false);
}

void BusinessSetupScreen::setCurrency(const CurrencyOption &currency)
{
    m_currency = currency;
    m_currencyField->setValue(currency.label(), false);
}

void BusinessSetupScreen::setBusy(bool busy)
{
    m_busy = busy;
    // The label stays "Create business workspace"; the spinner shows the wait.
    m_create->setBusy(busy);
}

void BusinessSetupScreen::createWorkspace()
{
    const QString businessName = m_businessName->text().trimmed();
    if (businessName.isEmpty() || m_businessType.isEmpty() || !m_currency) {
        MessageBar::showMessage(this, tr("Enter business name, business type and currency."));
        return;
    }
    if (m_busy)
        return;
    QString branchName = m_branchName->text().trimmed();
    if (branchName.isEmpty())
        branchName = kMainBranch;
    runCreate(branchName, m_address->text().trimmed(), businessName); // runs on by itself
}

QCoro::Task<void> BusinessSetupScreen::runCreate(QString branchName, QString address,
                                                 QString businessName)
{
    QPointer<BusinessSetupScreen> self(this);
    const ScreenContext context = m_context;
    const QString email = m_email;
    const QString password = m_password;
    setBusy(true);
    std::optional<bool> signedIn;
    QString failure;
    try {
        signedIn = co_await context.store.session().createOwnerWorkspace(
            branchName, address, businessName, m_businessType, *m_currency, email, m_fullName,
            m_password, m_phone);
    } catch (const AccountExistsError &error) {
        // Nothing was made and no code is coming: the way on is signing in or recovering.
        failure = error.message();
    } catch (const std::exception &error) {
        failure = userFriendlyError(
            error,
            QStringLiteral("Could not create your business account. Please check your details and "
                           "try again."));
    }
    // Closed meanwhile (the dashboard replaced every screen after a sign-up that signed in).
    if (!self || !self->isStillOpen())
        co_return;
    self->setBusy(false);
    if (!failure.isEmpty()) {
        MessageBar::showMessage(self, failure);
        co_return;
    }
    if (signedIn.value_or(false))
        co_return; // the application root moves on to the dashboard
    // The address must be confirmed: the verification screen takes this screen's place.
    if (context.navigator.top() == self.data())
        context.navigator.pop();
    context.navigator.push(new VerifyEmailScreen(context, email, true, nullptr, password));
}

} // namespace ledgora
