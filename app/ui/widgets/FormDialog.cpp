#include "ui/widgets/FormDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/widgets/TextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace ledgora {

FormDialog::FormDialog(
    const QString &title, int width, const QString &saveLabel, bool scrollable, QWidget *parent)
    : QDialog(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("formDialog"));
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(width);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("formDialogTitle"));
    heading->setFont(AppTheme::font(22, 700));
    heading->setWordWrap(true);
    AppTheme::setTextColor(heading, QColor(AppTheme::onSurface));

    auto *fieldsHost = new QWidget;
    fieldsHost->setAutoFillBackground(false);
    m_fields = new QVBoxLayout(fieldsHost);
    m_fields->setContentsMargins(0, 6, 0, 6);
    m_fields->setSpacing(12);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    AppTheme::setVariant(m_cancel, QStringLiteral("text"));
    m_save = new QPushButton(saveLabel, this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    AppTheme::setVariant(m_save, QStringLiteral("filled"));
    m_save->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addSpacing(8);
    buttons->addWidget(m_save);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addSpacing(16);
    if (scrollable) {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("formDialogScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(fieldsHost);
        // setWidget() makes the fields fill their background in the window colour; they sit on
        // the dialog's surface like those of a dialog that does not scroll.
        fieldsHost->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
        m_scroll = scroll;
    } else {
        fieldsHost->setParent(this);
        column->addWidget(fieldsHost);
    }
    column->addSpacing(20);
    column->addLayout(buttons);
}

void FormDialog::showEvent(QShowEvent *event)
{
    if (m_scroll) {
        const int wanted = m_fields->parentWidget()->sizeHint().height() + 2;
        m_scroll->setMinimumHeight(std::min(wanted, 600));
        adjustSize();
    }
    QDialog::showEvent(event);
}

TextField *FormDialog::addTextField(const QString &label, const QString &objectName)
{
    auto *field = new TextField(label);
    field->setObjectName(objectName);
    field->lineEdit()->setObjectName(objectName + QStringLiteral("Edit"));
    field->lineEdit()->setAccessibleName(label);
    m_fields->addWidget(field);
    return field;
}

} // namespace ledgora
