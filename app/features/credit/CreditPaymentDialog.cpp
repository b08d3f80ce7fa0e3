#include "features/credit/CreditPaymentDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ledgora {

namespace {

std::optional<CreditPaymentDialog::Input> askInDialog(QWidget *parent, const QString &customerName,
                                                      const QString &balanceText)
{
    // On the heap and watched: the dashboard may be replaced while the dialog is open (the idle
    // lock), and the dialog goes with it.
    QPointer<CreditPaymentDialog> dialog = new CreditPaymentDialog(customerName, balanceText, parent);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const CreditPaymentDialog::Input input = dialog->input();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return input;
}

CreditPaymentDialog::Prompt &prompt()
{
    static CreditPaymentDialog::Prompt current = askInDialog;
    return current;
}

} // namespace

double paymentAmountFromText(const QString &text)
{
    // QString::toDouble reads the C locale and takes no group separators.
    bool ok = false;
    const double amount = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(amount) ? amount : 0.0;
}

QStringList CreditPaymentDialog::methods()
{
    return {QStringLiteral("Cash"), QStringLiteral("Bank Transfer"), QStringLiteral("Card / POS")};
}

CreditPaymentDialog::CreditPaymentDialog(const QString &customerName, const QString &balanceText, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("creditPaymentDialog"));
    setWindowTitle(QStringLiteral("Record credit payment"));
    setModal(true);

    QLabel *heading = AppTheme::label(QStringLiteral("Record credit payment"), 22, 700, AppTheme::onSurface, this);
    heading->setObjectName(QStringLiteral("creditPaymentTitle"));
    QLabel *name = AppTheme::label(customerName, 16, 700, AppTheme::onSurface, this);
    name->setObjectName(QStringLiteral("creditPaymentCustomer"));
    m_balance = AppTheme::label(QStringLiteral("Remaining balance: ") + balanceText, 14, 600, AppTheme::gold, this);
    m_balance->setObjectName(QStringLiteral("creditPaymentBalance"));

    m_amount = new TextField(QStringLiteral("Amount received"), QString(), this);
    m_amount->setObjectName(QStringLiteral("paymentAmountField"));
    m_amount->lineEdit()->setObjectName(QStringLiteral("paymentAmountEdit"));
    m_amount->lineEdit()->setAccessibleName(QStringLiteral("Amount received"));
    m_amount->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    m_method = new DropdownField(QStringLiteral("Payment method"), QString(), this);
    m_method->setObjectName(QStringLiteral("paymentMethodField"));
    m_method->comboBox()->setObjectName(QStringLiteral("paymentMethodBox"));
    m_method->comboBox()->setAccessibleName(QStringLiteral("Payment method"));
    m_method->comboBox()->addItems(methods());
    m_method->comboBox()->setCurrentIndex(0);

    m_note = new TextField(QStringLiteral("Note (optional)"), QString(), this);
    m_note->setObjectName(QStringLiteral("paymentNoteField"));
    m_note->lineEdit()->setObjectName(QStringLiteral("paymentNoteEdit"));
    m_note->lineEdit()->setAccessibleName(QStringLiteral("Note (optional)"));

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    AppTheme::setVariant(cancel, QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("Save payment"), this);
    save->setObjectName(QStringLiteral("savePaymentButton"));
    AppTheme::setVariant(save, QStringLiteral("filled"));
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);

    auto *content = new QWidget(this);
    content->setFixedWidth(contentWidth);
    auto *fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    fields->addWidget(name);
    fields->addWidget(m_balance);
    fields->addSpacing(4);
    fields->addWidget(m_amount);
    fields->addWidget(m_method);
    fields->addWidget(m_note);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addSpacing(8);
    buttons->addWidget(save);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    column->addWidget(heading);
    column->addWidget(content);
    column->addLayout(buttons);

    // The amount takes the keyboard as soon as the dialog shows.
    m_amount->lineEdit()->setFocus();
    QTimer::singleShot(0, m_amount->lineEdit(), [edit = m_amount->lineEdit()] { edit->setFocus(); });
}

QComboBox *CreditPaymentDialog::methodBox() const
{
    return m_method->comboBox();
}

CreditPaymentDialog::Input CreditPaymentDialog::input() const
{
    return Input{m_amount->text(), m_method->comboBox()->currentText(), m_note->text()};
}

std::optional<CreditPaymentDialog::Input> CreditPaymentDialog::ask(QWidget *parent, const QString &customerName,
                                                                   const QString &balanceText)
{
    return prompt()(parent, customerName, balanceText);
}

void CreditPaymentDialog::setPrompt(Prompt replacement)
{
    prompt() = replacement ? std::move(replacement) : Prompt(askInDialog);
}

} // namespace ledgora
