#include "features/auth/presentation/RegisterScreen.h"

#include "features/auth/presentation/AccountPage.h"

namespace ledgora {

RegisterScreen::RegisterScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("registerScreen"));
    buildAccountPage(this, maxWidth, tr("Create your owner account"), false);
}

} // namespace ledgora
