#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QTimer>
#include <QWidget>

#include <QCoroTask>

class QPushButton;

namespace ledgora {

class GoldButton;
class TextField;

// Confirms a new owner's e-mail address with the code the backend e-mailed. Opened from sign-in
// when the address is not confirmed yet (no code has been sent then, so resending is possible at
// once), and from business setup right after a code was sent (resending waits for the 60-second
// cooldown). A confirmed address is followed by the application root to the new dashboard.
class LEDGORA_APP_EXPORT VerifyEmailScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 620;
    static constexpr int cooldownSeconds = 60;

    // `email` comes trimmed from the opener. `password` is the one typed on the sign-in screen or
    // the sign-up form; after the code, a password sign-in proves it (from sign-in, an employee
    // login then takes up the membership its owner held for it; after a sign-up whose address was
    // signed up before with another password, it becomes the account's). A code just sent means
    // the screen follows an owner's sign-up.
    VerifyEmailScreen(const ScreenContext &context, const QString &email, bool codeJustSent,
                      QWidget *parent = nullptr, const QString &password = QString());

    QString email() const { return m_email; }
    bool codeJustSent() const { return m_codeJustSent; }
    bool isVerifying() const { return m_verifying; }
    bool isSending() const { return m_sending; }
    // Seconds until another code may be asked for (0: now).
    int cooldown() const { return m_cooldown; }

    void verify();
    void resend();

private:
    QCoro::Task<void> runVerify(QString code);
    QCoro::Task<void> runResend();
    void startCooldown();
    void stepCooldown();
    void showState();
    bool isStillOpen() const;

    ScreenContext m_context;
    QString m_email;
    QString m_password;
    bool m_codeJustSent;
    bool m_verifying = false;
    bool m_sending = false;
    int m_cooldown = 0;
    QTimer m_cooldownTimer;

    TextField *m_code = nullptr;
    GoldButton *m_verifyButton = nullptr;
    QPushButton *m_resendButton = nullptr;
};

} // namespace ledgora
