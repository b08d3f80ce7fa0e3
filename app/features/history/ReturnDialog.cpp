/*
 * Asks which units of a sale come back, whether they return to stock, how the refund is paid and
 * why, and hands the answer back as a Choice without changing the store. ask() calls a replaceable
 * prompt, which by default runs the dialog modally. The constructor makes one entry in m_lines per
 * sale line; changes to a quantity or the reason run update(), which recalculates the summary and
 * enables the button, and choice() reads the same entries at the end. paysCashBack() repeats the
 * refund sum for a finished choice.
 */
#include "features/history/ReturnDialog.h"

#include "core/store/customers/CreditFigures.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/TextField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace ledgora {

namespace {

std::optional<ReturnDialog::Choice> askInDialog(QWidget *parent, const SaleTransaction &sale, double stillOwed,
                                                const std::function<QString(double)> &money)
{
    // On the heap and watched: the dashboard may be replaced while the dialog is open (the idle
    // lock), and the dialog goes with it.
    QPointer<ReturnDialog> dialog = new ReturnDialog(sale, stillOwed, money, parent);
    const int result = dialog->exec();
    // If the parent was destroyed, the dialog is gone and there is nothing to read; the caller
    // gets the same answer as for a cancel.
    if (!dialog)
        return std::nullopt;
    // Read before the delete, since the values live in the dialog's widgets. The result is checked
    // afterwards so that a cancelled dialog is deleted too.
    const ReturnDialog::Choice choice = dialog->choice();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return choice;
}

// One prompt for all callers, created at first use, so setPrompt() can replace it at any time.
ReturnDialog::Prompt &prompt()
{
    static ReturnDialog::Prompt current = askInDialog;
    return current;
}

// In pixels; a longer list of lines scrolls inside this height.
constexpr int maxListHeight = 300;

} // namespace

// The order and the wording both matter: the dialog preselects the first entry, and paysCashBack()
// recognises "Cash" by its text, ignoring case.
QStringList ReturnDialog::methods()
{
    return {QStringLiteral("Cash"), QStringLiteral("Bank Transfer"), QStringLiteral("Card / POS")};
}

// Tells whether money leaves the drawer. Three units at 10 on a credit sale with 20 still owed are
// worth 30: 20 comes off the debt and 10 is paid out, so the answer is true. With 30 or more owed
// nothing is paid out and it is false.
bool ReturnDialog::paysCashBack(const SaleTransaction &sale, const Choice &choice, double stillOwed)
{
    if (choice.method.compare(QStringLiteral("cash"), Qt::CaseInsensitive) != 0)
        return false;
    double worth = 0.0;
    // A returned line whose id is not in the sale adds nothing to the worth.
    for (const TillStore::ReturnLine &back : choice.lines) {
        for (const SaleLine &line : sale.lines) {
            if (line.id == back.saleItemId)
                worth += line.unit_price * back.quantity;
        }
    }
    const double offDebt = isCreditSale(sale) ? std::min(worth, stillOwed) : 0.0;
    // The margin keeps tiny remainders of floating-point arithmetic from counting as a payout.
    return worth - offDebt > 0.005;
}

// The sale is read during construction and not kept; m_lines holds the ids and prices needed
// later. A negative debt is raised to 0, because it would otherwise add to the refund: with -5
// owed, a worth of 30 would pay back 35. Further down m_money is used, since the money parameter
// has been moved from.
ReturnDialog::ReturnDialog(const SaleTransaction &sale, double stillOwed, std::function<QString(double)> money,
                           QWidget *parent)
    : QDialog(parent)
    , m_money(std::move(money))
    , m_stillOwed(std::max(stillOwed, 0.0))
    , m_credit(isCreditSale(sale))
{
    setObjectName(QStringLiteral("returnDialog"));
    setWindowTitle(QStringLiteral("Return items"));
    setModal(true);

    QLabel *heading = AppTheme::label(QStringLiteral("Return items"), 22, 700, AppTheme::onSurface, this);
    heading->setObjectName(QStringLiteral("returnTitle"));
    QString about = SaleRowsModel::receiptNumberText(sale.receipt_no) + QStringLiteral(" • ") + sale.payment_method;
    if (m_credit)
        about += QStringLiteral(" • Still owed ") + m_money(m_stillOwed);
    QLabel *saleLabel = AppTheme::label(about, 14, 600, AppTheme::mutedText, this);
    saleLabel->setObjectName(QStringLiteral("returnSaleLabel"));

    // One row per line: the product and what is left to take back, the units, back to stock.
    auto *list = new QWidget;
    auto *grid = new QGridLayout(list);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    int row = 0;
    for (const SaleLine &line : sale.lines) {
        const int returned = sale.returnedQuantity(line.id);
        const int left = TillStore::returnableQuantity(sale, line);
        QString detail = QString::number(line.quantity) + QStringLiteral(" sold × ") + m_money(line.unit_price);
        if (returned > 0)
            detail += QStringLiteral(" • ") + QString::number(returned) + QStringLiteral(" returned");
        auto *name = AppTheme::label(line.product_name, 15, 700, AppTheme::onSurface, list);
        name->setWordWrap(true);
        auto *sub = AppTheme::label(detail, 12.5, 500, AppTheme::mutedText, list);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(name);
        texts->addWidget(sub);
        grid->addLayout(texts, row, 0);

        // A line with nothing left to return keeps null editors but is still appended, so an index
        // in m_lines is also the line's index in the sale. Code that walks m_lines has to test
        // quantity for null.
        LineEditors editors{line.id, line.unit_price, nullptr, nullptr};
        if (left > 0) {
            editors.quantity = new QSpinBox(list);
            editors.quantity->setObjectName(QStringLiteral("returnQuantityBox%1").arg(row));
            // The box starts at 0, so nothing is returned unless the user raises it, and it cannot
            // exceed what is left. With 3 left and 2 chosen it reads "2 of 3".
            editors.quantity->setRange(0, left);
            editors.quantity->setSuffix(QStringLiteral(" of ") + QString::number(left));
            editors.quantity->setAccessibleName(QStringLiteral("Quantity to return: ") + line.product_name);
            editors.quantity->setMinimumWidth(110);
            // update() uses the reason field, the summary and the button, which do not exist yet,
            // so no quantity may be changed before the constructor has made them.
            connect(editors.quantity, &QSpinBox::valueChanged, this, &ReturnDialog::update);
            grid->addWidget(editors.quantity, row, 1);
            editors.restock = new QCheckBox(QStringLiteral("Back to stock"), list);
            editors.restock->setObjectName(QStringLiteral("returnRestockBox%1").arg(row));
            editors.restock->setAccessibleName(QStringLiteral("Back to stock: ") + line.product_name);
            editors.restock->setChecked(true);
            grid->addWidget(editors.restock, row, 2);
        } else {
            auto *none = AppTheme::label(QStringLiteral("All returned"), 13, 600, AppTheme::mutedText, list);
            grid->addWidget(none, row, 1, 1, 2);
        }
        m_lines.append(editors);
        ++row;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("returnLinesArea"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(maxListHeight);
    // Measured after the rows are in: a list 120 high gets 120 and shows whole, while one 500 high
    // gets 300 and scrolls.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), maxListHeight));
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    list->setAutoFillBackground(false);

    m_method = new DropdownField(QStringLiteral("Refund method"), QString(), this);
    m_method->setObjectName(QStringLiteral("refundMethodField"));
    m_method->comboBox()->setObjectName(QStringLiteral("refundMethodBox"));
    m_method->comboBox()->setAccessibleName(QStringLiteral("Refund method"));
    m_method->comboBox()->addItems(methods());
    m_method->comboBox()->setCurrentIndex(0);

    m_reason = new TextField(QStringLiteral("Reason"), QString(), this);
    m_reason->setObjectName(QStringLiteral("returnReasonField"));
    m_reason->lineEdit()->setObjectName(QStringLiteral("returnReasonEdit"));
    m_reason->lineEdit()->setAccessibleName(QStringLiteral("Reason"));
    m_reason->lineEdit()->setMaxLength(1000);
    connect(m_reason->lineEdit(), &QLineEdit::textChanged, this, &ReturnDialog::update);

    m_summary = AppTheme::label(QString(), 14, 700, AppTheme::gold, this);
    m_summary->setObjectName(QStringLiteral("returnSummaryLabel"));
    m_summary->setWordWrap(true);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    AppTheme::setVariant(cancel, QStringLiteral("text"));
    m_returnButton = new QPushButton(QStringLiteral("Return items"), this);
    m_returnButton->setObjectName(QStringLiteral("returnItemsButton"));
    m_returnButton->setAccessibleName(m_returnButton->text());
    AppTheme::setVariant(m_returnButton, QStringLiteral("filled"));
    m_returnButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A click accepts only while update() keeps the button enabled, so a choice confirmed this way
    // has at least one unit and a reason.
    connect(m_returnButton, &QPushButton::clicked, this, [this] {
        if (m_returnButton->isEnabled())
            accept();
    });

    auto *content = new QWidget(this);
    content->setFixedWidth(contentWidth);
    auto *fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    fields->addWidget(saleLabel);
    fields->addWidget(scroll);
    fields->addWidget(m_method);
    fields->addWidget(m_reason);
    fields->addWidget(m_summary);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addSpacing(8);
    buttons->addWidget(m_returnButton);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    column->addWidget(heading);
    column->addWidget(content);
    column->addLayout(buttons);

    // Sets the starting state: the hint to choose items, and a disabled button, as all quantities
    // are 0 and the reason is empty.
    update();
}

// Hides QWidget::update(), so a plain update() in this class recalculates the summary and the
// button instead of asking for a repaint.
void ReturnDialog::update()
{
    double worth = 0.0;
    int units = 0;
    for (const LineEditors &line : std::as_const(m_lines)) {
        if (line.quantity) {
            worth += line.unitPrice * line.quantity->value();
            units += line.quantity->value();
        }
    }
    // As the backend works it out: a credit sale's debt goes first, the rest is paid back.
    const double offDebt = m_credit ? std::min(worth, m_stillOwed) : 0.0;
    // Two units at 15 with 50 still owed: the whole 30 comes off the debt and the refund is 0. On
    // a sale without credit the refund is the full 30.
    const double refund = std::max(worth - offDebt, 0.0);
    QString text;
    if (units == 0) {
        text = QStringLiteral("Choose the items to take back.");
    } else {
        text = QStringLiteral("Worth ") + m_money(worth);
        if (m_credit)
            text += QStringLiteral(" • Off the debt ") + m_money(offDebt);
        text += QStringLiteral(" • Refund ") + m_money(refund);
    }
    m_summary->setText(text);
    m_summary->setAccessibleName(text);
    // A reason made of spaces counts as empty.
    m_returnButton->setEnabled(units > 0 && !m_reason->text().trimmed().isEmpty());
}

// Null has two meanings: the index is out of range, or all units of that line were already
// returned.
QSpinBox *ReturnDialog::quantityBox(int line) const
{
    return line >= 0 && line < m_lines.size() ? m_lines[line].quantity : nullptr;
}

QCheckBox *ReturnDialog::restockBox(int line) const
{
    return line >= 0 && line < m_lines.size() ? m_lines[line].restock : nullptr;
}

QComboBox *ReturnDialog::methodBox() const
{
    return m_method->comboBox();
}

// Lines left at 0 are omitted. restock needs no null test of its own, because the constructor
// creates it together with quantity.
ReturnDialog::Choice ReturnDialog::choice() const
{
    Choice chosen;
    for (const LineEditors &line : m_lines) {
        if (line.quantity && line.quantity->value() > 0)
            chosen.lines.append({line.saleItemId, line.quantity->value(), line.restock->isChecked()});
    }
    chosen.method = m_method->comboBox()->currentText();
    chosen.reason = m_reason->text().trimmed();
    return chosen;
}

// Blocks until the prompt answers; nullopt means that nothing is to be returned.
std::optional<ReturnDialog::Choice> ReturnDialog::ask(QWidget *parent, const SaleTransaction &sale,
                                                      double stillOwed,
                                                      const std::function<QString(double)> &money)
{
    return prompt()(parent, sale, stillOwed, money);
}

// An empty function restores the dialog, so ask() has something to call.
void ReturnDialog::setPrompt(Prompt replacement)
{
    prompt() = replacement ? std::move(replacement) : Prompt(askInDialog);
}

} // namespace ledgora
