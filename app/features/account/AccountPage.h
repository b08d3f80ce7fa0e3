#pragma once

#include <QString>

class QWidget;

namespace ledgora {

class AppNavigator;
class FormCard;

// The frame shared by the account screens opened from sign-in: the page glow, the form card of
// the given maximum width, a back arrow at its top left that returns to the screen below, and the
// title. Returns the card so that the screen adds its own controls under the title.
FormCard *buildAccountPage(QWidget *screen, AppNavigator &navigator, int maxWidth,
                           const QString &title, bool centredTitle);

} // namespace ledgora
