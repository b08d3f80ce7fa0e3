#include "features/auth/presentation/AccountPage.h"

#include "core/theme/AppTheme.h"
#include "core/theme/MaterialIcons.h"
#include "core/widgets/FormCard.h"
#include "core/widgets/PremiumShell.h"
#include "main/AppNavigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ledgora {

FormCard *buildAccountPage(QWidget *screen, int maxWidth, const QString &title, bool centredTitle)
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
    QObject::connect(back, &QToolButton::clicked, screen, [] {
        if (AppNavigator *navigator = AppNavigator::instance())
            navigator->pop();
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
