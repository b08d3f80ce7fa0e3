#include "features/account/VerifyEmailScreen.h"

#include "features/account/AccountPage.h"

namespace ledgora {

VerifyEmailScreen::VerifyEmailScreen(const ScreenContext &context, const QString &email,
                                     bool codeJustSent, QWidget *parent)
    : QWidget(parent)
    , m_email(email)
    , m_codeJustSent(codeJustSent)
{
    setObjectName(QStringLiteral("verifyEmailScreen"));
    buildAccountPage(this, context.navigator, maxWidth, tr("Verify your email"), true);
}

} // namespace ledgora
