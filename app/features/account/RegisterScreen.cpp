#include "features/account/RegisterScreen.h"

#include "features/account/AccountPage.h"

namespace ledgora {

RegisterScreen::RegisterScreen(const ScreenContext &context, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("registerScreen"));
    buildAccountPage(this, context.navigator, maxWidth, tr("Create your owner account"), false);
}

} // namespace ledgora
