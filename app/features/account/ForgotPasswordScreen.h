#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QTimer>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace ledgora {

class GoldButton;
class IconLabel;
class TextField;

// Password recovery by an e-mailed code, in three steps: the address (0), the code (1), the new
// password (2). Opened on top of the sign-in screen with the address typed there (trimmed); its
// back arrow returns there, and so does a successful change after the "Password changed" dialog.
// The recovery sign-in that an accepted code creates never outlives the screen: leaving without
// saving signs it out.
class LEDGORA_APP_EXPORT ForgotPasswordScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 620;
    static constexpr int cooldownSeconds = 60;
    static constexpr int minimumPasswordLength = 8;

    ForgotPasswordScreen(const ScreenContext &context, const QString &email, QWidget *parent = nullptr);
    ~ForgotPasswordScreen() override;

    QString email() const { return m_email; }
    int step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    int cooldown() const { return m_cooldown; }

    // Send (or, with `resend`, send again) the code; verify it; save the new password.
    void sendCode(bool resend = false);
    void verifyCode();
    void savePassword();
    // Back to the address step, keeping the typed address and any running cooldown.
    void useAnotherEmail();

private:
    QCoro::Task<void> runSend(QString email, bool resend);
    QCoro::Task<void> runVerify(QString email, QString code);
    QCoro::Task<void> runSave(QString password);
    void showPasswordChanged();
    void goToStep(int step);
    void setBusy(bool busy);
    void startCooldown();
    void stepCooldown();
    void showState();
    bool isStillOpen() const;

    ScreenContext m_context;
    QString m_email;
    int m_step = 0;
    bool m_busy = false;
    bool m_newHidden = true;
    bool m_confirmHidden = true;
    int m_cooldown = 0;
    QTimer m_cooldownTimer;

    QToolButton *m_back = nullptr;
    IconLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_note = nullptr;
    QStackedWidget *m_steps = nullptr;
    TextField *m_emailField = nullptr;
    GoldButton *m_sendButton = nullptr;
    TextField *m_codeField = nullptr;
    GoldButton *m_verifyButton = nullptr;
    QPushButton *m_resendButton = nullptr;
    QPushButton *m_otherEmailButton = nullptr;
    TextField *m_newPassword = nullptr;
    TextField *m_confirmPassword = nullptr;
    GoldButton *m_saveButton = nullptr;
};

} // namespace ledgora
