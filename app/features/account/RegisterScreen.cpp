#include "features/account/RegisterScreen.h"

#include "features/account/AccountPage.h"
#include "features/account/BusinessSetupScreen.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"
#include "ui/widgets/TextField.h"

#include <QLineEdit>
#include <QToolButton>

namespace ledgora {

RegisterScreen::RegisterScreen(const ScreenContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("registerScreen"));
    const AccountPage page =
        buildAccountPage(this, context.navigator, maxWidth, tr("Create your owner account"), false);
    FormCard *card = page.card;
    card->addSpacing(24);

    m_firstName = accountField(card, tr("First name"), QStringLiteral("person"),
                               QStringLiteral("firstNameEdit"));
    card->addWidget(m_firstName);
    card->addSpacing(14);
    m_lastName = accountField(card, tr("Last name"), QString(), QStringLiteral("lastNameEdit"));
    card->addWidget(m_lastName);
    card->addSpacing(14);
    m_email = accountField(card, tr("Email address"), QStringLiteral("mail"),
                           QStringLiteral("emailEdit"));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    card->addWidget(m_email);
    card->addSpacing(14);
    m_phone = accountField(card, tr("Phone number"), QStringLiteral("phone"),
                           QStringLiteral("phoneEdit"));
    card->addWidget(m_phone);
    card->addSpacing(14);
    m_password = accountField(card, tr("Create password"), QStringLiteral("lock"),
                              QStringLiteral("passwordEdit"));
    QToolButton *eye = m_password->setTrailingButton(QString(), QString(),
                                                     [this] { togglePasswordHidden(); });
    eye->setObjectName(QStringLiteral("passwordEyeButton"));
    showPasswordState(m_password, m_passwordHidden);
    card->addWidget(m_password);
    card->addSpacing(22);

    m_continue = new GoldButton(tr("Continue to business setup"), [this] { continueSetup(); },
                                QStringLiteral("arrow_forward"), card);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    card->addWidget(m_continue);

    connect(m_password->lineEdit(), &QLineEdit::returnPressed, this, &RegisterScreen::continueSetup);
    setFocusProxy(m_firstName->lineEdit());
}

void RegisterScreen::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    showPasswordState(m_password, m_passwordHidden);
}

void RegisterScreen::continueSetup()
{
    const QString firstName = m_firstName->text().trimmed();
    const QString email = m_email->text().trimmed();
    // The password goes exactly as typed; the backend judges it at sign-up.
    const QString password = m_password->text();
    if (firstName.isEmpty() || email.isEmpty() || password.isEmpty()) {
        MessageBar::showMessage(this, tr("Enter your first name, email and password to continue."));
        return;
    }
    if (m_context.navigator.top() != this)
        return;
    // The last name joins the owner's full name; the phone number is kept in the profile.
    const QString lastName = m_lastName->text().trimmed();
    const QString fullName = lastName.isEmpty() ? firstName : firstName + QLatin1Char(' ') + lastName;
    m_context.navigator.push(new BusinessSetupScreen(m_context, fullName, email, password,
                                                     m_phone->text().trimmed()));
}

} // namespace ledgora
