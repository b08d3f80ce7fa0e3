#include "features/auth/presentation/ForgotPasswordScreen.h"

#include "features/auth/presentation/AccountPage.h"

namespace ledgora {

ForgotPasswordScreen::ForgotPasswordScreen(const QString &email, QWidget *parent)
    : QWidget(parent)
    , m_email(email)
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    buildAccountPage(this, maxWidth, tr("Forgot password"), true);
}

} // namespace ledgora
