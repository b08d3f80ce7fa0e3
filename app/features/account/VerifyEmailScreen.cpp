#include "features/auth/presentation/VerifyEmailScreen.h"

#include "features/auth/presentation/AccountPage.h"

namespace ledgora {

VerifyEmailScreen::VerifyEmailScreen(const QString &email, bool codeJustSent, QWidget *parent)
    : QWidget(parent)
    , m_email(email)
    , m_codeJustSent(codeJustSent)
{
    setObjectName(QStringLiteral("verifyEmailScreen"));
    buildAccountPage(this, maxWidth, tr("Verify your email"), true);
}

} // namespace ledgora
