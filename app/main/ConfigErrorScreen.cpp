#include "main/ConfigErrorScreen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ledgora {

ConfigErrorScreen::ConfigErrorScreen(const QString &problem, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("configErrorScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->addStretch();

    auto *title = new QLabel(tr("Ledgora Business is not configured"), this);
    title->setObjectName(QStringLiteral("configErrorTitleLabel"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    auto *body = new QLabel(problem, this);
    body->setObjectName(QStringLiteral("configErrorLabel"));
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setFixedWidth(640);
    // A wrapped label between stretches is otherwise given the height of two lines.
    body->setMinimumHeight(body->heightForWidth(body->width()));

    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(body, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace ledgora
