#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace ledgora {

class AppNavigator;
class FormCard;
class IconLabel;
class TextField;

// The frame shared by the account screens opened from sign-in: the page glow, the form card of
// the given maximum width, a back arrow at its top left that returns to the screen below, an
// optional large light-gold icon, and the title. The screen adds its own controls to the card
// under the title.
struct AccountPage
{
    FormCard *card = nullptr;
    QToolButton *backButton = nullptr;
    QHBoxLayout *backRow = nullptr; // the back arrow's row, for a label at its right end
    IconLabel *icon = nullptr;      // null without an icon
    QLabel *title = nullptr;
};

AccountPage buildAccountPage(QWidget *screen, AppNavigator &navigator, int maxWidth,
                             const QString &title, bool centredTitle,
                             const QString &iconName = QString());

// A text field of the account screens. Its editor is named for assistive technology by the
// field's label (the label is painted, so nothing else would name it), described by its hint.
TextField *accountField(QWidget *parent, const QString &label, const QString &iconName,
                        const QString &objectName, const QString &hint = QString());

// Makes a password field's trailing eye button show the crossed-out eye and "Show password"
// while the text is hidden, and the open eye and "Hide password" while it shows.
void showPasswordState(TextField *field, bool hidden);

// A light-gold text button ("Forgot password?", "Resend verification code").
QPushButton *accountTextButton(const QString &text, const QString &objectName, QWidget *parent);

// Muted, centred, word-wrapped text of the given size (explanations and notes).
QLabel *accountNote(const QString &text, int pixelSize, const QString &objectName, QWidget *parent);

} // namespace ledgora
