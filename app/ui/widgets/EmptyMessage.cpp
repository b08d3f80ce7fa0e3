#include "ui/widgets/EmptyMessage.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ledgora {

EmptyMessage::EmptyMessage(const QString &iconName, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyMessage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(0);
    m_icon = new IconLabel(iconName, QColor(AppTheme::mutedText), AppTheme::defaultIconSize, this);
    m_icon->setObjectName(QStringLiteral("emptyMessageIcon"));
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    m_text = AppTheme::label(text, 14, 400, AppTheme::mutedText, this);
    m_text->setObjectName(QStringLiteral("emptyMessageLabel"));
    m_text->setAlignment(Qt::AlignHCenter);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QString EmptyMessage::text() const
{
    return m_text->text();
}

void EmptyMessage::setText(const QString &text)
{
    m_text->setText(text);
}

} // namespace ledgora
