#include "features/account/VerifyEmailScreen.h"

#include "core/store/AppStore.h"
#include "features/account/AccountPage.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace ledgora {

namespace {
const QString kInvalidCode = QStringLiteral("The verification code is invalid or expired.");
} // namespace

VerifyEmailScreen::VerifyEmailScreen(const ScreenContext &context, const QString &email,
                                     bool codeJustSent, QWidget *parent, const QString &password)
    : QWidget(parent)
    , m_context(context)
    , m_email(email)
    , m_password(password)
    , m_codeJustSent(codeJustSent)
{
    setObjectName(QStringLiteral("verifyEmailScreen"));
    const AccountPage page = buildAccountPage(this, context.navigator, maxWidth,
                                              tr("Verify your email"), true,
                                              QStringLiteral("mark_email_read"));
    FormCard *card = page.card;
    card->addSpacing(10);
    QLabel *sentTo = accountNote(tr("We sent a verification code to") + QLatin1Char('\n') + email, 15,
                                 QStringLiteral("sentToLabel"), card);
    card->addWidget(sentTo);
    card->addSpacing(24);

    m_code = accountField(card, tr("Verification code"), QStringLiteral("pin"),
                          QStringLiteral("codeEdit"), tr("Enter the code from your email"));
    m_code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_code->lineEdit(), &QLineEdit::returnPressed, this, &VerifyEmailScreen::verify);
    card->addWidget(m_code);
    card->addSpacing(20);

    m_verifyButton = new GoldButton(tr("Verify and continue"), [this] { verify(); },
                                    QStringLiteral("verified"), card);
    m_verifyButton->setObjectName(QStringLiteral("verifyButton"));
    card->addWidget(m_verifyButton);
    card->addSpacing(10);

    m_resendButton = accountTextButton(QString(), QStringLiteral("resendButton"), card);
    connect(m_resendButton, &QPushButton::clicked, this, &VerifyEmailScreen::resend);
    card->addWidget(m_resendButton, Qt::AlignHCenter);
    card->addSpacing(10);

    card->addWidget(accountNote(tr("You do not need to open a confirmation link in your browser."), 12,
                                QStringLiteral("browserNote"), card));

    // The countdown belongs to the screen: it stops when the screen goes.
    m_cooldownTimer.setInterval(1000);
    connect(&m_cooldownTimer, &QTimer::timeout, this, &VerifyEmailScreen::stepCooldown);
    if (codeJustSent)
        startCooldown();
    showState();
    setFocusProxy(m_code->lineEdit());
}

bool VerifyEmailScreen::isStillOpen() const
{
    return m_context.navigator.holds(this);
}

void VerifyEmailScreen::showState()
{
    m_verifyButton->setBusy(m_verifying, tr("Verifying..."));
    QString label;
    if (m_sending)
        label = tr("Sending...");
    else if (m_cooldown == 0)
        label = tr("Resend verification code");
    else
        label = tr("Resend code in %1s").arg(m_cooldown);
    m_resendButton->setText(label);
    m_resendButton->setAccessibleName(label);
    m_resendButton->setEnabled(m_cooldown == 0);
}

void VerifyEmailScreen::startCooldown()
{
    // Only one countdown runs: a new one starts again from the top.
    m_cooldown = cooldownSeconds;
    m_cooldownTimer.start();
    showState();
}

void VerifyEmailScreen::stepCooldown()
{
    if (m_cooldown > 0)
        --m_cooldown;
    if (m_cooldown == 0)
        m_cooldownTimer.stop();
    showState();
}

void VerifyEmailScreen::verify()
{
    if (m_verifying)
        return;
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        MessageBar::showMessage(this, tr("Enter the verification code from your email."));
        return;
    }
    runVerify(code); // runs on by itself
}

QCoro::Task<void> VerifyEmailScreen::runVerify(QString code)
{
    QPointer<VerifyEmailScreen> self(this);
    AppStore &store = m_context.store;
    m_verifying = true;
    showState();
    const bool confirmed = co_await store.session().verifySignupCode(m_email, code, m_password, m_codeJustSent);
    // A confirmed address is followed by the application root, which replaces every screen
    // with the dashboard; this screen is then out of the history.
    if (!self || !self->isStillOpen())
        co_return;
    self->m_verifying = false;
    self->showState();
    if (!confirmed)
        MessageBar::showMessage(self, store.session().friendlyLastAuthError(kInvalidCode));
}

void VerifyEmailScreen::resend()
{
    if (m_sending || m_cooldown > 0)
        return;
    runResend(); // runs on by itself
}

QCoro::Task<void> VerifyEmailScreen::runResend()
{
    QPointer<VerifyEmailScreen> self(this);
    AppStore &store = m_context.store;
    const QString email = m_email;
    m_sending = true;
    showState();
    bool sent = false;
    try {
        co_await store.session().resendSignupVerificationCode(email);
        sent = true;
    } catch (const std::exception &) {
        // The reason, when the auth service gave one, is in last_auth_error.
    }
    if (!self || !self->isStillOpen())
        co_return;
    self->m_sending = false;
    if (sent) {
        self->startCooldown();
        MessageBar::showMessage(self, tr("A new verification code was sent to %1.").arg(email));
    } else {
        self->showState();
        MessageBar::showMessage(
            self, store.session().friendlyLastAuthError(QStringLiteral("Could not resend the verification code.")));
    }
}

} // namespace ledgora
