#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QWidget>

class QLineEdit;

namespace ledgora {

class GoldButton;
class TextField;

// Owner sign-up, first step: the owner's own details and password. Opened on top of the sign-in
// screen by "Create business account"; its back arrow returns there. No account exists yet: it is
// created by the business setup screen that "Continue to business setup" opens on top.
class LEDGORA_APP_EXPORT RegisterScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 700;

    explicit RegisterScreen(const ScreenContext &context, QWidget *parent = nullptr);

    bool isPasswordHidden() const { return m_passwordHidden; }

    // The continue step: checks that first name, e-mail and password are there and opens the
    // business setup screen with them.
    void continueSetup();
    void togglePasswordHidden();

private:
    ScreenContext m_context;
    bool m_passwordHidden = true;
    TextField *m_firstName = nullptr;
    TextField *m_lastName = nullptr;
    TextField *m_email = nullptr;
    TextField *m_phone = nullptr;
    TextField *m_password = nullptr;
    GoldButton *m_continue = nullptr;
};

} // namespace ledgora
