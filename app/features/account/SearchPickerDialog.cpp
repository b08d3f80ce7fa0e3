#include "features/account/SearchPickerDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace ledgora {

SearchPickerDialog::SearchPickerDialog(const QString &title, const QString &searchHint,
                                       const QString &listName, QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(title);
    resize(dialogWidth, dialogHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(0);

    QLabel *heading = AppTheme::label(title, 22, 800, AppTheme::onSurface, this);
    heading->setObjectName(QStringLiteral("pickerTitle"));
    column->addWidget(heading);
    column->addSpacing(16);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("pickerSearchEdit"));
    m_search->setPlaceholderText(searchHint);
    m_search->setAccessibleName(searchHint);
    m_search->addAction(materialIcon(QStringLiteral("search"), QColor(AppTheme::mutedText), 20),
                        QLineEdit::LeadingPosition);
    column->addWidget(m_search);
    column->addSpacing(12);

    m_extra = new QVBoxLayout;
    m_extra->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_extra);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("pickerList"));
    m_list->setAccessibleName(listName);
    m_list->setUniformItemSizes(true);
    m_list->setFont(AppTheme::font(15, 600));
    column->addWidget(m_list, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { refill(text); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(item); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { choose(item); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { chooseFromSearch(); });
    m_search->setFocus();
}

void SearchPickerDialog::chooseFromSearch()
{
    if (m_list->count() > 0)
        choose(m_list->item(0));
}

QStringList SearchPickerDialog::shownEntries() const
{
    QStringList texts;
    for (int i = 0; i < m_list->count(); ++i)
        texts << m_list->item(i)->text();
    return texts;
}

} // namespace ledgora
