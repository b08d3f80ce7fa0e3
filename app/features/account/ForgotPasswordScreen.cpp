#include "features/account/ForgotPasswordScreen.h"

#include "core/store/AppStore.h"
#include "features/account/AccountPage.h"
#include "features/account/PasswordChangedDialog.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

const QString kCodeIcon = QStringLiteral("pin");
const QString kResetIcon = QStringLiteral("lock_reset");

QWidget *stepPage(QStackedWidget *steps, const QString &objectName)
{
    auto *page = new QWidget(steps);
    page->setObjectName(objectName);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    steps->addWidget(page);
    return page;
}

} // namespace

ForgotPasswordScreen::ForgotPasswordScreen(const ScreenContext &context, const QString &email,
                                           QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_email(email)
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    const AccountPage page = buildAccountPage(this, context.navigator, maxWidth,
                                              tr("Forgot password"), true, kCodeIcon);
    FormCard *card = page.card;
    m_back = page.backButton;
    m_icon = page.icon;
    m_title = page.title;
    card->addSpacing(10);
    m_explanation = accountNote(QString(), 15, QStringLiteral("explanationLabel"), card);
    card->addWidget(m_explanation);
    card->addSpacing(24);

    m_steps = new QStackedWidget(card);
    m_steps->setObjectName(QStringLiteral("recoverySteps"));
    card->addWidget(m_steps);

    // Step 0: the address.
    QWidget *addressPage = stepPage(m_steps, QStringLiteral("addressStep"));
    auto *addressColumn = static_cast<QVBoxLayout *>(addressPage->layout());
    m_emailField = accountField(addressPage, tr("Account email"), QStringLiteral("mail"),
                                QStringLiteral("accountEmailEdit"));
    m_emailField->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_emailField->setText(email);
    connect(m_emailField->lineEdit(), &QLineEdit::returnPressed, this, [this] { sendCode(); });
    addressColumn->addWidget(m_emailField);
    addressColumn->addSpacing(20);
    m_sendButton = new GoldButton(tr("Send verification code"), [this] { sendCode(); },
                                  QStringLiteral("send"), addressPage);
    m_sendButton->setObjectName(QStringLiteral("sendCodeButton"));
    addressColumn->addWidget(m_sendButton);
    addressColumn->addStretch(1);

    // Step 1: the code.
    QWidget *codePage = stepPage(m_steps, QStringLiteral("codeStep"));
    auto *codeColumn = static_cast<QVBoxLayout *>(codePage->layout());
    m_codeField = accountField(codePage, tr("Verification code"), kCodeIcon,
                               QStringLiteral("codeEdit"), tr("Enter the code from your email"));
    m_codeField->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_codeField->lineEdit(), &QLineEdit::returnPressed, this, &ForgotPasswordScreen::verifyCode);
    codeColumn->addWidget(m_codeField);
    codeColumn->addSpacing(20);
    m_verifyButton = new GoldButton(tr("Verify code"), [this] { verifyCode(); },
                                    QStringLiteral("verified"), codePage);
    m_verifyButton->setObjectName(QStringLiteral("verifyCodeButton"));
    codeColumn->addWidget(m_verifyButton);
    codeColumn->addSpacing(10);
    m_resendButton = accountTextButton(QString(), QStringLiteral("resendButton"), codePage);
    connect(m_resendButton, &QPushButton::clicked, this, [this] { sendCode(true); });
    codeColumn->addWidget(m_resendButton, 0, Qt::AlignHCenter);
    m_otherEmailButton = accountTextButton(tr("Use another email"), QStringLiteral("otherEmailButton"),
                                           codePage);
    connect(m_otherEmailButton, &QPushButton::clicked, this, &ForgotPasswordScreen::useAnotherEmail);
    codeColumn->addWidget(m_otherEmailButton, 0, Qt::AlignHCenter);
    codeColumn->addStretch(1);

    // Step 2: the new password.
    QWidget *passwordPage = stepPage(m_steps, QStringLiteral("passwordStep"));
    auto *passwordColumn = static_cast<QVBoxLayout *>(passwordPage->layout());
    m_newPassword = accountField(passwordPage, tr("New password"), QStringLiteral("lock"),
                                 QStringLiteral("newPasswordEdit"));
    m_newPassword->setTrailingButton(QString(), QString(), [this] {
        m_newHidden = !m_newHidden;
        showPasswordState(m_newPassword, m_newHidden);
    })->setObjectName(QStringLiteral("newPasswordEyeButton"));
    showPasswordState(m_newPassword, m_newHidden);
    passwordColumn->addWidget(m_newPassword);
    passwordColumn->addSpacing(14);
    m_confirmPassword = accountField(passwordPage, tr("Confirm new password"), QStringLiteral("lock"),
                                     QStringLiteral("confirmPasswordEdit"));
    m_confirmPassword->setTrailingButton(QString(), QString(), [this] {
        m_confirmHidden = !m_confirmHidden;
        showPasswordState(m_confirmPassword, m_confirmHidden);
    })->setObjectName(QStringLiteral("confirmPasswordEyeButton"));
    showPasswordState(m_confirmPassword, m_confirmHidden);
    connect(m_confirmPassword->lineEdit(), &QLineEdit::returnPressed, this,
            &ForgotPasswordScreen::savePassword);
    passwordColumn->addWidget(m_confirmPassword);
    passwordColumn->addSpacing(20);
    m_saveButton = new GoldButton(tr("Save new password"), [this] { savePassword(); },
                                  QStringLiteral("check"), passwordPage);
    m_saveButton->setObjectName(QStringLiteral("savePasswordButton"));
    passwordColumn->addWidget(m_saveButton);
    passwordColumn->addStretch(1);

    card->addSpacing(14);
    m_note = accountNote(tr("The code is entered inside Ledgora Business. You do not need to open a "
                            "browser link."),
                         12, QStringLiteral("browserNote"), card);
    card->addWidget(m_note);

    m_cooldownTimer.setInterval(1000);
    connect(&m_cooldownTimer, &QTimer::timeout, this, &ForgotPasswordScreen::stepCooldown);
    goToStep(0);
}

ForgotPasswordScreen::~ForgotPasswordScreen()
{
    // A recovery sign-in left unused (the screen closed at the password step) ends with it.
    m_context.store.session().endRecovery();
}

bool ForgotPasswordScreen::isStillOpen() const
{
    return m_context.navigator.holds(this);
}

void ForgotPasswordScreen::goToStep(int step)
{
    m_step = step;
    m_steps->setCurrentIndex(step);
    // Only the page on show takes part in the layout, so the card is as tall as that step.
    for (int i = 0; i < m_steps->count(); ++i)
        m_steps->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                          i == step ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_steps->adjustSize();
    switch (step) {
    case 0:
        m_title->setText(tr("Forgot password"));
        m_explanation->setText(tr("Enter your account email and we will send a verification code."));
        m_emailField->lineEdit()->setFocus();
        break;
    case 1:
        m_title->setText(tr("Enter verification code"));
        m_explanation->setText(tr("Enter the code sent to %1.").arg(m_emailField->text().trimmed()));
        m_codeField->lineEdit()->setFocus();
        break;
    default:
        m_title->setText(tr("Create new password"));
        m_explanation->setText(tr("Choose the new password you will use to sign in."));
        m_newPassword->lineEdit()->setFocus();
        break;
    }
    m_icon->setName(step == 2 ? kResetIcon : kCodeIcon);
    m_note->setVisible(step < 2);
    showState();
}

void ForgotPasswordScreen::setBusy(bool busy)
{
    m_busy = busy;
    showState();
}

void ForgotPasswordScreen::showState()
{
    m_back->setEnabled(!m_busy);
    m_sendButton->setBusy(m_busy && m_step == 0, tr("Sending..."));
    m_verifyButton->setBusy(m_busy && m_step == 1, tr("Verifying..."));
    m_saveButton->setBusy(m_busy && m_step == 2, tr("Saving..."));
    const QString resend = m_cooldown == 0 ? tr("Resend verification code")
                                           : tr("Resend code in %1s").arg(m_cooldown);
    m_resendButton->setText(resend);
    m_resendButton->setAccessibleName(resend);
    m_resendButton->setEnabled(!m_busy && m_cooldown == 0);
    m_otherEmailButton->setEnabled(!m_busy);
}

void ForgotPasswordScreen::startCooldown()
{
    // One countdown at a time: starting again restarts it at the top.
    m_cooldown = cooldownSeconds;
    m_cooldownTimer.start();
    showState();
}

void ForgotPasswordScreen::stepCooldown()
{
    if (m_cooldown > 0)
        --m_cooldown;
    if (m_cooldown == 0)
        m_cooldownTimer.stop();
    showState();
}

void ForgotPasswordScreen::sendCode(bool resend)
{
    if (m_busy)
        return;
    // A first send from the address step may go while a cooldown runs; a resend may not.
    if (resend && m_cooldown > 0)
        return;
    const QString email = m_emailField->text().trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        MessageBar::showMessage(this, tr("Enter the email address for your Ledgora Business account."));
        return;
    }
    runSend(email, resend); // runs on by itself
}

QCoro::Task<void> ForgotPasswordScreen::runSend(QString email, bool resend)
{
    QPointer<ForgotPasswordScreen> self(this);
    AppStore &store = m_context.store;
    setBusy(true);
    bool sent = false;
    try {
        co_await store.session().sendPasswordReset(email);
        sent = true;
    } catch (const std::exception &) {
        // The reason, when the auth service gave one, is in last_auth_error.
    }
    if (!self || !self->isStillOpen())
        co_return;
    self->m_busy = false;
    if (sent) {
        self->m_email = email;
        self->goToStep(1);
        self->startCooldown();
        MessageBar::showMessage(self, resend ? tr("A new password reset code was sent to %1.").arg(email)
                                             : tr("Password reset code sent to %1.").arg(email));
    } else {
        self->showState();
        MessageBar::showMessage(
            self, store.session().friendlyLastAuthError(QStringLiteral("Could not send the password reset code.")));
    }
}

void ForgotPasswordScreen::useAnotherEmail()
{
    if (m_busy || m_step != 1)
        return;
    goToStep(0);
}

void ForgotPasswordScreen::verifyCode()
{
    if (m_busy)
        return;
    const QString code = m_codeField->text().trimmed();
    if (code.isEmpty()) {
        MessageBar::showMessage(this, tr("Enter the verification code from your email."));
        return;
    }
    runVerify(m_emailField->text().trimmed(), code); // runs on by itself
}

QCoro::Task<void> ForgotPasswordScreen::runVerify(QString email, QString code)
{
    QPointer<ForgotPasswordScreen> self(this);
    AppStore &store = m_context.store;
    setBusy(true);
    const bool accepted = co_await store.session().verifyPasswordRecoveryCode(email, code);
    if (!self || !self->isStillOpen()) {
        // Nobody is left to use the recovery sign-in.
        if (accepted)
            store.session().endRecovery();
        co_return;
    }
    self->setBusy(false);
    if (accepted)
        self->goToStep(2);
    else
        MessageBar::showMessage(
            self, store.session().friendlyLastAuthError(QStringLiteral("The verification code is invalid or expired.")));
}

void ForgotPasswordScreen::savePassword()
{
    if (m_busy)
        return;
    // Taken exactly as typed: blanks are part of a password.
    const QString password = m_newPassword->text();
    if (password.size() < minimumPasswordLength) {
        MessageBar::showMessage(this, tr("New password must be at least 8 characters."));
        return;
    }
    if (m_confirmPassword->text() != password) {
        MessageBar::showMessage(this, tr("The two passwords do not match."));
        return;
    }
    runSave(password); // runs on by itself
}

QCoro::Task<void> ForgotPasswordScreen::runSave(QString password)
{
    QPointer<ForgotPasswordScreen> self(this);
    AppStore &store = m_context.store;
    setBusy(true);
    const bool saved = co_await store.session().setRecoveredPassword(password);
    if (!self || !self->isStillOpen())
        co_return;
    self->setBusy(false);
    if (saved)
        self->showPasswordChanged();
    else
        MessageBar::showMessage(
            self, store.session().friendlyLastAuthError(QStringLiteral("Could not save the new password.")));
}

void ForgotPasswordScreen::showPasswordChanged()
{
    QPointer<ForgotPasswordScreen> self(this);
    PasswordChangedDialog::showAndWait(this);
    // Back to the sign-in screen below.
    if (self && self->isStillOpen() && m_context.navigator.top() == self.data())
        m_context.navigator.pop();
}

} // namespace ledgora
