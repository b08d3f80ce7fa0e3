#pragma once

#include "AppExport.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace ledgora {

class DropdownField;
class TextField;

// "Record credit payment": the customer, the balance left when the dialog opened, the amount
// received (focused at once), the method ("Cash", "Bank Transfer", "Card / POS") and an optional
// note. "Save payment" closes it with what was typed; the section checks and sends it.
class LEDGORA_APP_EXPORT CreditPaymentDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 430;

    // What the user typed, as typed.
    struct Input
    {
        QString amountText;
        QString method;
        QString note;
    };

    CreditPaymentDialog(const QString &customerName, const QString &balanceText, QWidget *parent = nullptr);

    // The payment methods offered, in order.
    static QStringList methods();

    // The dialog over `parent`; nothing when cancelled (or when the parent went meanwhile).
    // Replaceable so that tests answer it.
    using Prompt = std::function<std::optional<Input>(QWidget *parent, const QString &customerName,
                                                      const QString &balanceText)>;
    static std::optional<Input> ask(QWidget *parent, const QString &customerName, const QString &balanceText);
    static void setPrompt(Prompt prompt);

    Input input() const;
    TextField *amountField() const { return m_amount; }
    QComboBox *methodBox() const;
    TextField *noteField() const { return m_note; }
    QLabel *balanceLabel() const { return m_balance; }

private:
    TextField *m_amount = nullptr;
    DropdownField *m_method = nullptr;
    TextField *m_note = nullptr;
    QLabel *m_balance = nullptr;
};

// A typed payment amount: the text trimmed and read as a decimal number ("12.50", "1e3"); a text
// that is not one (empty, "1,000", "12abc", not finite) is 0.
LEDGORA_APP_EXPORT double paymentAmountFromText(const QString &text);

} // namespace ledgora
