#pragma once

#include "AppExport.h"
#include "core/models/Records.h"
#include "core/store/till/TillStore.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace ledgora {

class DropdownField;
class TextField;

// "Return items": the sale's lines, each with how many units to take back (never more than sold
// minus returned so far) and whether they go back to stock; the refund method and a reason. It
// shows what the chosen items are worth and, for a credit sale, how much of that comes off what
// is still owed and how much is paid back. "Return items" is offered once a unit is chosen and a
// reason given; the section sends the choice.
class LEDGORA_APP_EXPORT ReturnDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 520;

    struct Choice
    {
        QList<TillStore::ReturnLine> lines; // only lines with units chosen, in the sale's order
        QString method;
        QString reason;
    };

    // stillOwed: for a credit sale, what it owes now (0 for any other sale).
    ReturnDialog(const SaleTransaction &sale, double stillOwed, std::function<QString(double)> money,
                 QWidget *parent = nullptr);

    // The refund methods offered, in order.
    static QStringList methods();
    // The return takes cash out of the drawer: refunded in cash, for more than it takes off a
    // credit sale's debt (as the backend works it out).
    static bool paysCashBack(const SaleTransaction &sale, const Choice &choice, double stillOwed);

    // The dialog over `parent`; nothing when cancelled (or when the parent went meanwhile).
    // Replaceable so that tests answer it.
    using Prompt = std::function<std::optional<Choice>(QWidget *parent, const SaleTransaction &sale, double stillOwed,
                                                       const std::function<QString(double)> &money)>;
    static std::optional<Choice> ask(QWidget *parent, const SaleTransaction &sale, double stillOwed,
                                     const std::function<QString(double)> &money);
    static void setPrompt(Prompt prompt);

    Choice choice() const;
    // The editors of the sale's lines, in the sale's order (null for a line with nothing left).
    QSpinBox *quantityBox(int line) const;
    QCheckBox *restockBox(int line) const;
    QComboBox *methodBox() const;
    TextField *reasonField() const { return m_reason; }
    QLabel *summaryLabel() const { return m_summary; }
    QPushButton *returnButton() const { return m_returnButton; }

private:
    struct LineEditors
    {
        QString saleItemId;
        double unitPrice = 0.0;
        QSpinBox *quantity = nullptr;
        QCheckBox *restock = nullptr;
    };

    void update();

    std::function<QString(double)> m_money;
    double m_stillOwed = 0.0;
    bool m_credit = false;
    QList<LineEditors> m_lines;
    DropdownField *m_method = nullptr;
    TextField *m_reason = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_returnButton = nullptr;
};

} // namespace ledgora
