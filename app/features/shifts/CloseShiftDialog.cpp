/*
 * Shows the figures of the open shift, takes the counted cash and closes the shift through the
 * ShiftStore. The figures are read once in the constructor, and updateDifference() compares each
 * edit of the count with that snapshot. save() sends the count and the note to the store, which
 * decides whether the shift may close, and keeps the returned id for whoever handles the accepted
 * signal.
 */
#include "features/shifts/CloseShiftDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MoneyInputFormatter.h"
#include "ui/widgets/TextField.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace ledgora {

const QString CloseShiftDialog::closedMessage = QStringLiteral("Shift closed.");
const QString CloseShiftDialog::noteNeededMessage =
    QStringLiteral("The count differs from the expected cash: add a note.");

// A difference within ShiftStore::noteThreshold, either way, is shown as plain zero without a
// sign. Beyond it the sign is put in front of the formatted absolute value, so it stands before
// anything money() adds.
QString signedMoney(DashboardContext &context, double value)
{
    if (std::abs(value) <= ShiftStore::noteThreshold)
        return context.money(0.0);
    return (value > 0 ? QStringLiteral("+") : QStringLiteral("-")) + context.money(std::abs(value));
}

CloseShiftDialog::CloseShiftDialog(DashboardContext &context, QWidget *parent)
    : FormDialog(QStringLiteral("Close shift"), 460, QStringLiteral("Close shift"), false, parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("closeShiftDialog"));
    const ShiftStore &shifts = context.store().shifts();
    // With no open shift the figures keep their default values and the dialog is still built.
    if (const TillShift *shift = shifts.currentShift())
        m_figures = shifts.figures(*shift);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Returns the value label, so that the expected cash can be kept and enlarged below; row is
    // captured by reference and moves on with each call.
    auto addRow = [&](const QString &name, const QString &value, const QString &objectName) {
        QLabel *label = AppTheme::label(name, 13, 500, AppTheme::mutedText, this);
        QLabel *shown = AppTheme::label(value, 13, 600, AppTheme::onSurface, this);
        shown->setObjectName(objectName);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        grid->addWidget(shown, row, 1);
        ++row;
        return shown;
    };
    addRow(QStringLiteral("Opening float"), context.money(m_figures.opening_float), QStringLiteral("closeFloatValue"));
    addRow(QStringLiteral("Cash sales"), context.money(m_figures.cash_sales), QStringLiteral("closeCashSalesValue"));
    addRow(QStringLiteral("Cash refunds"), context.money(m_figures.cash_refunds), QStringLiteral("closeRefundsValue"));
    addRow(QStringLiteral("Pay-ins"), context.money(m_figures.pay_ins), QStringLiteral("closePayInsValue"));
    addRow(QStringLiteral("Pay-outs"), context.money(m_figures.pay_outs), QStringLiteral("closePayOutsValue"));
    m_expected = addRow(QStringLiteral("Expected cash"), context.money(m_figures.expected_cash),
                        QStringLiteral("closeExpectedValue"));
    m_expected->setFont(AppTheme::font(15, 700));
    fields()->addLayout(grid);

    m_counted = addTextField(QStringLiteral("Counted cash"), QStringLiteral("countedCashField"));
    MoneyInputFormatter::attach(m_counted->lineEdit());
    m_difference = AppTheme::label(QString(), 14, 700, AppTheme::onSurface, this);
    m_difference->setObjectName(QStringLiteral("closeDifferenceValue"));
    fields()->addWidget(m_difference);
    m_note = addTextField(QStringLiteral("Note (needed when the count differs)"), QStringLiteral("closeNoteField"));
    connect(m_counted->lineEdit(), &QLineEdit::textChanged, this, &CloseShiftDialog::updateDifference);
    // Called once by hand because textChanged has not fired yet and the label would start out
    // blank.
    updateDifference();
    m_counted->lineEdit()->setFocus();
}

void CloseShiftDialog::updateDifference()
{
    // An empty field means not counted yet. It must not be read as 0, which would show the whole
    // expected cash as missing.
    if (m_counted->text().trimmed().isEmpty()) {
        m_difference->setText(QStringLiteral("Difference: —"));
        return;
    }
    // Counted minus expected, so a shortage is negative: 1,450 counted against 1,500 expected
    // gives -50.
    const double difference = DashboardContext::number(m_counted->text()) - m_figures.expected_cash;
    m_difference->setText(QStringLiteral("Difference: ") + signedMoney(m_context, difference));
    // Uses the same threshold as signedMoney(), so a difference shown as zero is never in the
    // error colour.
    const bool off = std::abs(difference) > ShiftStore::noteThreshold;
    QPalette palette = m_difference->palette();
    palette.setColor(QPalette::WindowText, AppTheme::color(off ? AppTheme::error : AppTheme::lightGold));
    m_difference->setPalette(palette);
}

void CloseShiftDialog::save()
{
    if (m_counted->text().trimmed().isEmpty()) {
        m_context.showMessage(QStringLiteral("Enter the counted cash (0 or more)."));
        return;
    }
    ShiftStore &shifts = m_context.store().shifts();
    const std::optional<QString> closed = shifts.closeShift(DashboardContext::number(m_counted->text()),
                                                            m_note->text());
    if (!closed) {
        m_context.showMessage(shifts.lastError());
        // The refusal may be about the missing note, so an empty note field gets the focus.
        if (m_note->text().trimmed().isEmpty())
            m_note->lineEdit()->setFocus();
        return;
    }
    // Has to be set before accept(): the shift bar reads closedShiftId() while handling the
    // accepted signal and opens no report if it is empty.
    m_closedId = *closed;
    m_context.showMessage(closedMessage);
    accept();
}

} // namespace ledgora
