#include "features/account/BusinessTypePicker.h"

#include "core/constants/BusinessOptions.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

BusinessTypePicker::BusinessTypePicker(QWidget *parent)
    : SearchPickerDialog(tr("Choose business type"), tr("Search or type your own business type"),
                         tr("Business types"), parent)
{
    setObjectName(QStringLiteral("businessTypePicker"));
    m_custom = new QPushButton(this);
    m_custom->setObjectName(QStringLiteral("customTypeEntry"));
    m_custom->setAutoDefault(false);
    m_custom->setCursor(Qt::PointingHandCursor);
    m_custom->setIcon(materialIcon(QStringLiteral("add"), QColor(AppTheme::lightGold)));
    m_custom->setIconSize(QSize(24, 24));
    m_custom->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; "
                                           "color: %1; }")
                                .arg(QColor(AppTheme::onSurface).name()));
    m_custom->hide();
    extraSlot()->addWidget(m_custom);
    extraSlot()->addSpacing(6);
    connect(m_custom, &QPushButton::clicked, this,
            [this] { chooseText(searchEdit()->text().trimmed()); });
    refill(QString());
}

bool BusinessTypePicker::offersCustom() const
{
    return !m_custom->isHidden();
}

void BusinessTypePicker::refill(const QString &searchText)
{
    const QString typed = searchText.trimmed();
    const QString query = typed.toLower();
    list()->clear();
    bool exact = false;
    for (const QString &type : businessTypes()) {
        const QString lower = type.toLower();
        if (lower == query)
            exact = true;
        if (lower.contains(query))
            list()->addItem(type);
    }
    const bool offer = !query.isEmpty() && !exact;
    if (offer) {
        const QString title = QStringLiteral("Use \"%1\"").arg(typed);
        m_custom->setText(title + QLatin1Char('\n') + tr("Create this custom business type"));
        m_custom->setAccessibleName(title);
        m_custom->setAccessibleDescription(tr("Create this custom business type"));
        m_custom->setFont(AppTheme::font(14, 800));
    }
    m_custom->setVisible(offer);
}

void BusinessTypePicker::choose(QListWidgetItem *item)
{
    if (item)
        chooseText(item->text());
}

void BusinessTypePicker::chooseText(const QString &text)
{
    m_chosen = text;
    accept();
}

std::optional<QString> BusinessTypePicker::pick(QWidget *parent)
{
    // On the heap and watched: the screen below may be replaced while the dialog is open.
    QPointer<BusinessTypePicker> dialog = new BusinessTypePicker(parent);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QString chosen = dialog->chosen();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return chosen;
}

} // namespace ledgora
