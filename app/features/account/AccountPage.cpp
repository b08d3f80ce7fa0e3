#include "features/account/AccountPage.h"

#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/PremiumShell.h"
#include "ui/widgets/TextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ledgora {

AccountPage buildAccountPage(QWidget *screen, AppNavigator &navigator, int maxWidth, const QString &title,
                             bool centredTitle, const QString &iconName)
{
    AccountPage page;
    auto *card = new FormCard;
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    page.card = card;

    auto *back = new QToolButton(card);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QObject::tr("Back"));
    back->setAccessibleName(QObject::tr("Back"));
    back->setIcon(materialIcon(QStringLiteral("arrow_back"), QColor(AppTheme::onSurface)));
    back->setIconSize(QSize(AppTheme::defaultIconSize, AppTheme::defaultIconSize));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton { padding: 8px; border-radius: 20px; }"));
    QObject::connect(back, &QToolButton::clicked, screen, [&navigator, screen] {
        if (navigator.top() == screen)
            navigator.pop();
    });
    page.backButton = back;
    auto *backRow = new QHBoxLayout;
    backRow->setContentsMargins(0, 0, 0, 0);
    backRow->addWidget(back);
    backRow->addStretch();
    page.backRow = backRow;
    card->addLayout(backRow);
    card->addSpacing(10);

    if (!iconName.isEmpty()) {
        page.icon = new IconLabel(iconName, QColor(AppTheme::lightGold), 54, card);
        page.icon->setObjectName(QStringLiteral("pageIcon"));
        card->addWidget(page.icon, Qt::AlignHCenter);
        card->addSpacing(14);
    }

    QLabel *titleLabel = AppTheme::label(title, 30, 800, AppTheme::onSurface, card);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setWordWrap(true);
    if (centredTitle)
        titleLabel->setAlignment(Qt::AlignHCenter);
    card->addWidget(titleLabel);
    page.title = titleLabel;

    auto *shell = new PremiumShell(card, maxWidth, screen);
    // The page scrolls as a whole; the scroll area itself is named for assistive technology.
    shell->scrollArea()->setAccessibleName(title);
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);
    return page;
}

TextField *accountField(QWidget *parent, const QString &label, const QString &iconName,
                        const QString &objectName, const QString &hint)
{
    auto *field = new TextField(label, iconName, parent);
    QLineEdit *edit = field->lineEdit();
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    if (!hint.isEmpty()) {
        field->setHint(hint);
        edit->setAccessibleDescription(hint);
    }
    return field;
}

void showPasswordState(TextField *field, bool hidden)
{
    field->setPasswordHidden(hidden);
    field->setTrailingIcon(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
    if (QToolButton *eye = field->trailingButton()) {
        const QString text = hidden ? QObject::tr("Show password") : QObject::tr("Hide password");
        eye->setToolTip(text);
        eye->setAccessibleName(text);
    }
}

QPushButton *accountTextButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(button, QStringLiteral("text"));
    return button;
}

QLabel *accountNote(const QString &text, int pixelSize, const QString &objectName, QWidget *parent)
{
    QLabel *label = AppTheme::label(text, pixelSize, 400, AppTheme::mutedText, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace ledgora
