#include "features/customers/EditCustomerDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/TextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroTask>

namespace ledgora {

namespace {

QString nameRequired()
{
    return QStringLiteral("Customer name is required.");
}

} // namespace

EditCustomerDialog::EditCustomerDialog(DashboardContext &context, const PersonRecord &customer, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_customerId(customer.id)
{
    setObjectName(QStringLiteral("editCustomerDialog"));
    setWindowTitle(QStringLiteral("Edit customer"));
    setModal(true);
    setFixedWidth(dialogWidth);

    QLabel *heading = AppTheme::label(QStringLiteral("Edit customer"), 22, 700, AppTheme::onSurface, this);
    heading->setObjectName(QStringLiteral("editCustomerTitle"));

    m_name = new TextField(QStringLiteral("Name"), QString(), this);
    m_name->setObjectName(QStringLiteral("customerNameField"));
    m_name->lineEdit()->setObjectName(QStringLiteral("customerNameEdit"));
    m_name->lineEdit()->setAccessibleName(QStringLiteral("Name"));
    m_name->setText(customer.name);

    m_phone = new TextField(QStringLiteral("Phone"), QString(), this);
    m_phone->setObjectName(QStringLiteral("customerPhoneField"));
    m_phone->lineEdit()->setObjectName(QStringLiteral("customerPhoneEdit"));
    m_phone->lineEdit()->setAccessibleName(QStringLiteral("Phone"));
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setText(customer.phone);

    m_error = AppTheme::label(QString(), 13, 500, AppTheme::error, this);
    m_error->setObjectName(QStringLiteral("editCustomerError"));
    m_error->setWordWrap(true);
    m_error->hide();

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    AppTheme::setVariant(cancel, QStringLiteral("text"));
    m_save = new QPushButton(QStringLiteral("Save changes"), this);
    m_save->setObjectName(QStringLiteral("saveChangesButton"));
    AppTheme::setVariant(m_save, QStringLiteral("filled"));
    m_save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &EditCustomerDialog::save);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addSpacing(8);
    buttons->addWidget(m_save);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addWidget(heading);
    column->addWidget(m_name);
    column->addWidget(m_phone);
    column->addWidget(m_error);
    column->addSpacing(6);
    column->addLayout(buttons);
}

void EditCustomerDialog::run(DashboardContext &context, const PersonRecord &customer)
{
    // On the heap and watched: the dashboard may be replaced while the dialog is open (the idle
    // lock), and the dialog goes with it.
    QPointer<EditCustomerDialog> dialog = new EditCustomerDialog(context, customer, context.page());
    dialog->exec();
    if (dialog)
        dialog->deleteLater();
}

QString EditCustomerDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void EditCustomerDialog::showError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void EditCustomerDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        showError(nameRequired());
        return;
    }
    // The button stays enabled; each press sends its own update. The answer is taken only while
    // this dialog lives, and with it the dashboard it sits on.
    QCoro::connect(m_context.store().customers().updateCustomer(m_customerId, name, m_phone->text().trimmed()),
                   this, [this](const std::optional<QString> &failure) {
                       if (!m_context.isShown())
                           return;
                       if (failure)
                           showError(*failure);
                       else
                           accept();
                   });
}

} // namespace ledgora
