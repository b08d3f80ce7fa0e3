#include "features/account/BusinessTypePicker.h"

#include "core/constants/BusinessOptions.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QHBoxLayout>
#include <QLabel>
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
    // The entry is a button holding its own row: the add icon, the title and, under it, the
    // subtitle in muted text.
    m_custom = new QPushButton(this);
    m_custom->setObjectName(QStringLiteral("customTypeEntry"));
    m_custom->setAutoDefault(false);
    m_custom->setCursor(Qt::PointingHandCursor);
    m_custom->setAccessibleDescription(tr("Create this custom business type"));
    auto *row = new QHBoxLayout(m_custom);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    auto *icon = new QLabel(m_custom);
    icon->setPixmap(materialIcon(QStringLiteral("add"), QColor(AppTheme::lightGold)).pixmap(24, 24));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_customTitle = AppTheme::label(QString(), 14, 800, AppTheme::onSurface, m_custom);
    m_customTitle->setObjectName(QStringLiteral("customTypeTitle"));
    texts->addWidget(m_customTitle);
    texts->addWidget(AppTheme::label(tr("Create this custom business type"), 13, 400, AppTheme::mutedText,
                                     m_custom));
    row->addLayout(texts, 1);
    for (QLabel *label : m_custom->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_custom->setMinimumHeight(row->sizeHint().height());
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
        m_customTitle->setText(title);
        m_custom->setAccessibleName(title);
    }
    m_custom->setVisible(offer);
}

void BusinessTypePicker::choose(QListWidgetItem *item)
{
    if (item)
        chooseText(item->text());
}

void BusinessTypePicker::chooseFromSearch()
{
    if (list()->count() > 0)
        choose(list()->item(0));
    else if (offersCustom())
        chooseText(searchEdit()->text().trimmed());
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
