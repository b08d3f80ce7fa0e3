#include "features/account/PasswordChangedDialog.h"

#include "ui/theme/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

PasswordChangedDialog::PasswordChangedDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("passwordChangedDialog"));
    setWindowTitle(tr("Password changed"));
    setModal(true);
    setMinimumWidth(380);

    QLabel *title = AppTheme::label(tr("Password changed"), 22, 700, AppTheme::onSurface, this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QLabel *text = AppTheme::label(
        tr("Your password has been changed successfully. Sign in with your new password."), 14, 400,
        AppTheme::mutedText, this);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);

    auto *back = new QPushButton(tr("Back to sign in"), this);
    back->setObjectName(QStringLiteral("backToSignInButton"));
    AppTheme::setVariant(back, QStringLiteral("filled"));
    back->setDefault(true);
    connect(back, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(back);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(16);
    column->addWidget(text);
    column->addSpacing(24);
    column->addLayout(buttons);
}

void PasswordChangedDialog::showAndWait(QWidget *parent)
{
    // On the heap and watched: the screen below may be replaced while the dialog is open.
    QPointer<PasswordChangedDialog> dialog = new PasswordChangedDialog(parent);
    dialog->exec();
    if (dialog)
        delete dialog.data();
}

} // namespace ledgora
