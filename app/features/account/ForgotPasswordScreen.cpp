#include "features/account/ForgotPasswordScreen.h"

#include "features/account/AccountPage.h"

namespace ledgora {

ForgotPasswordScreen::ForgotPasswordScreen(const ScreenContext &context, const QString &email,
                                           QWidget *parent)
    : QWidget(parent)
    , m_email(email)
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    buildAccountPage(this, context.navigator, maxWidth, tr("Forgot password"), true);
}

} // namespace ledgora
