#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ledgora {

class FormCard;
class GoldButton;
class PremiumShell;
class TextField;

// The first screen of every run and the one a sign-out returns to: e-mail and password for
// owners and staff alike. On a wide page a brand panel sits beside the sign-in card; on a narrow
// one the card stands alone, centred. On success the store's session announces the sign-in and
// the application root moves on to the dashboard; an address that still needs confirming opens
// the verification screen on top.
class LEDGORA_APP_EXPORT LoginScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 1120;
    // From this content width on, the brand panel is shown beside the card.
    static constexpr int wideBreakpoint = 860;
    static constexpr int panelGap = 56;
    static constexpr int cardMaxWidth = 460;

    explicit LoginScreen(const ScreenContext &context, QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool isSigningIn() const { return m_signingIn; }
    bool isPasswordHidden() const { return m_passwordHidden; }
    bool isWideLayout() const { return m_wide; }

    // The sign-in step: one at a time; a start while one runs does nothing.
    void signIn();
    void openForgotPassword();
    void openRegister();
    void togglePasswordHidden();

private:
    QWidget *buildBrandPanel();
    FormCard *buildCard();
    void applyContentWidth(int width);
    void showPasswordState();
    void setSigningIn(bool signingIn);
    void finishSignIn(bool signedIn);
    bool isStillOpen() const;

    ScreenContext m_context;
    bool m_signingIn = false;
    bool m_passwordHidden = true;
    bool m_wide = false;

    PremiumShell *m_shell = nullptr;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_brandPanel = nullptr;
    QWidget *m_cardSlot = nullptr;
    QVBoxLayout *m_cardSlotLayout = nullptr;
    FormCard *m_card = nullptr;
    TextField *m_emailField = nullptr;
    TextField *m_passwordField = nullptr;
    QLineEdit *m_emailEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QToolButton *m_eyeButton = nullptr;
    QPushButton *m_forgotButton = nullptr;
    GoldButton *m_signInButton = nullptr;
    QPushButton *m_createAccountButton = nullptr;
};

} // namespace ledgora
