#include "features/account/AccountPage.h"

#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/PremiumShell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ledgora {

FormCard *buildAccountPage(QWidget *screen, AppNavigator &navigator, int maxWidth, const QString &title,
                           bool centredTitle)
{
    auto *card = new FormCard;
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *back = new QToolButton(card);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QObject::tr("Back"));
    back->setIcon(materialIcon(QStringLiteral("arrow_back"), QColor(AppTheme::onSurface)));
    back->setIconSize(QSize(AppTheme::defaultIconSize, AppTheme::defaultIconSize));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton { padding: 8px; border-radius: 20px; }"));
    QObject::connect(back, &QToolButton::clicked, screen, [&navigator, screen] {
        if (navigator.top() == screen)
            navigator.pop();
    });
    auto *backRow = new QHBoxLayout;
    backRow->setContentsMargins(0, 0, 0, 0);
    backRow->addWidget(back);
    backRow->addStretch();
    card->addLayout(backRow);
    card->addSpacing(10);

    QLabel *titleLabel = AppTheme::label(title, 30, 800, AppTheme::onSurface, card);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setWordWrap(true);
    if (centredTitle)
        titleLabel->setAlignment(Qt::AlignHCenter);
    card->addWidget(titleLabel);

    auto *shell = new PremiumShell(card, maxWidth, screen);
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);
    return card;
}

} // namespace ledgora
