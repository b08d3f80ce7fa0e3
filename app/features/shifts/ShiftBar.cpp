/*
 * Shows the state of the till's shift in one line of text and offers the buttons that fit it. The
 * buttons open dialogs that write to the ShiftStore; the store's changed signal then leads back to
 * refresh(), which rebuilds the text and the button visibility, so no dialog has to update the
 * strip itself. Closing a shift continues into its report by way of the id kept in the close
 * dialog. A static initializer registers the strip's maker with the SectionRegistry.
 */
#include "features/shifts/ShiftBar.h"

#include "features/dashboard/SectionRegistry.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/shifts/CashMoveDialog.h"
#include "features/shifts/CloseShiftDialog.h"
#include "features/shifts/OpenShiftDialog.h"
#include "features/shifts/ShiftReportDialog.h"
#include "ui/theme/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cmath>

namespace ledgora {


namespace {

// open() returns at once, so results have to come back through signals. The dialog deletes itself
// when it closes, and callers must not keep the pointer beyond that.
void showDialog(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// The till lays the strip above its scan field without knowing this area.
QWidget *makeShiftBar(DashboardContext &context, QWidget *parent)
{
    return new ShiftBar(context, parent);
}
// The variable exists so that its initializer hands over the maker during static initialization.
[[maybe_unused]] const bool stripRegistered = SectionRegistry::setTillStripMaker(&makeShiftBar);

} // namespace

ShiftBar::ShiftBar(DashboardContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("shiftBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_status = AppTheme::label(QString(), 13, 600, AppTheme::mutedText, this);
    m_status->setObjectName(QStringLiteral("shiftStatusLabel"));
    m_status->setWordWrap(true);
    row->addWidget(m_status, 1);
    m_open = button(QStringLiteral("Open shift"), QStringLiteral("openShiftButton"), QStringLiteral("filled"));
    m_payIn = button(QStringLiteral("Pay in"), QStringLiteral("payInButton"), QStringLiteral("outlined"));
    m_payOut = button(QStringLiteral("Pay out"), QStringLiteral("payOutButton"), QStringLiteral("outlined"));
    m_report = button(QStringLiteral("Shift report"), QStringLiteral("shiftReportButton"), QStringLiteral("outlined"));
    m_close = button(QStringLiteral("Close shift"), QStringLiteral("closeShiftButton"), QStringLiteral("filled"));
    for (QPushButton *b : {m_open, m_payIn, m_payOut, m_report, m_close})
        row->addWidget(b);
    connect(m_open, &QPushButton::clicked, this, &ShiftBar::openShift);
    connect(m_payIn, &QPushButton::clicked, this, &ShiftBar::payIn);
    connect(m_payOut, &QPushButton::clicked, this, &ShiftBar::payOut);
    connect(m_close, &QPushButton::clicked, this, &ShiftBar::closeShift);
    connect(m_report, &QPushButton::clicked, this, &ShiftBar::showReport);
    // Covers changes made elsewhere as well as those from this strip's own dialogs.
    connect(&context.store().shifts(), &ShiftStore::changed, this, &ShiftBar::refresh);
    refresh();
}

QPushButton *ShiftBar::button(const QString &text, const QString &objectName, const QString &variant)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    b->setFocusPolicy(Qt::NoFocus); // the scan field keeps the keyboard
    AppTheme::setVariant(b, variant);
    return b;
}

// Builds the whole status from the store each time and keeps nothing from the previous text, so it
// may be called at any moment.
void ShiftBar::refresh()
{
    const ShiftStore &shifts = m_context.store().shifts();
    const TillShift *shift = shifts.currentShift();
    QString text;
    if (shift) {
        const ShiftFigures f = shifts.figures(*shift);
        // Both values go into one arg() call, so a percent sign in the first cannot be taken for a
        // placeholder of the second.
        text = QStringLiteral("Shift open since %1 · Expected cash %2")
                   .arg(DashboardContext::time(shift->opened_at.toLocalTime()), m_context.money(f.expected_cash));
    } else {
        text = QStringLiteral("No shift open");
        if (shifts.mustOpenShiftForCash())
            text += QStringLiteral(" · open one before taking cash");
        // The backend counts what it stores: when its figure for the last shift is not the till's,
        // both are shown.
        if (!shifts.tillShifts().isEmpty()) {
            // The last entry of tillShifts() is taken as the latest shift, here and in
            // showReport().
            const TillShift &last = shifts.tillShifts().constLast();
            // The backend's figure is optional and must be tested before it is read. With 1,200
            // from the backend and 1,000 from the till, the gap of 200 is what is measured against
            // the threshold.
            if (last.backend_expected_cash
                && std::abs(*last.backend_expected_cash - last.till_expected_cash) > ShiftStore::noteThreshold)
                text += QStringLiteral(" · last shift: the backend expected %1, this till %2")
                            .arg(m_context.money(*last.backend_expected_cash), m_context.money(last.till_expected_cash));
        }
    }
    // Added whether or not a shift is open, since steps of a closed shift can still be waiting.
    if (const int waiting = shifts.waitingCount(); waiting > 0)
        text += QStringLiteral(" · %1 shift step(s) waiting to be sent").arg(waiting);
    // Only the first reason is shown, to keep the strip short.
    if (const QStringList refused = shifts.attentionReasons(); !refused.isEmpty())
        text += QStringLiteral(" · refused by the backend: ") + refused.constFirst();
    m_status->setText(text);
    m_status->setAccessibleName(text);
    // A till with no shift at all shows just "Open shift"; once the list holds a shift, the report
    // button stays available between shifts too.
    m_open->setVisible(!shift);
    m_payIn->setVisible(shift);
    m_payOut->setVisible(shift);
    m_close->setVisible(shift);
    m_report->setVisible(shift || !shifts.tillShifts().isEmpty());
}

void ShiftBar::openShift()
{
    showDialog(new OpenShiftDialog(m_context, m_context.page()));
}

void ShiftBar::payIn()
{
    showDialog(new CashMoveDialog(m_context, QStringLiteral("in"), m_context.page()));
}

void ShiftBar::payOut()
{
    showDialog(new CashMoveDialog(m_context, QStringLiteral("out"), m_context.page()));
}

void ShiftBar::closeShift()
{
    auto *dialog = new CloseShiftDialog(m_context, m_context.page());
    const QPointer<ShiftBar> self(this);
    // Connected before the dialog is shown. The id is read during the accepted signal, while the
    // dialog still exists, and the bar is the receiver, so nothing runs if it goes first.
    connect(dialog, &QDialog::accepted, this, [self, dialog] {
        if (self && !dialog->closedShiftId().isEmpty())
            self->showReportOf(dialog->closedShiftId());
    });
    showDialog(dialog);
}

void ShiftBar::showReport()
{
    const ShiftStore &shifts = m_context.store().shifts();
    // The open shift takes precedence; with neither an open nor an earlier shift nothing happens.
    if (const TillShift *shift = shifts.currentShift()) {
        showReportOf(shift->id);
        return;
    }
    if (!shifts.tillShifts().isEmpty())
        showReportOf(shifts.tillShifts().constLast().id);
}

void ShiftBar::showReportOf(const QString &shiftId)
{
    const AppStore &store = m_context.store();
    const TillShift *shift = store.shifts().shiftById(shiftId);
    // An id the store does not know opens nothing.
    if (!shift)
        return;
    DashboardContext &context = m_context;
    // The report is turned into finished text here, so a dialog left open does not follow later
    // sales. The time is passed in UTC and converted to local time when printed.
    const ShiftReport report = shiftReport(store, *shift, [&context](double v) { return context.money(v); },
                                           QDateTime::currentDateTimeUtc());
    showDialog(new ShiftReportDialog(report, m_context.page()));
}

} // namespace ledgora
