/*
 * Loads shift records asynchronously, lists those of the current branch and exports the listed
 * ones as CSV. load starts a coroutine and its callback hands the records to setShifts, which
 * filters them, keeps them in m_shifts and fills the table. exportCsv passes m_shifts to
 * shiftsExport, so the file holds the same shifts as the table but with more columns. m_loading
 * keeps a second load from starting while one is running.
 */
#include "features/reports/ShiftsDialog.h"

#include "core/backend/DebugLog.h"
#include "core/export/ExportTables.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/CsvExportRunner.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QCoroTask>

#include <cmath>

namespace ledgora {

const QString ShiftsDialog::loadFailedMessage = QStringLiteral("Shifts could not be loaded.");

namespace {

// Amounts within half a cent of zero count as zero and get no sign, so 0.004 shows as plain zero.
// For the rest the sign is put in front of the absolute value: -2.5 becomes "-" followed by the
// formatted 2.5, which avoids a second minus sign from the formatter.
QString signedMoney(DashboardContext &context, double value)
{
    if (std::abs(value) <= 0.005)
        return context.money(0.0);
    return (value > 0 ? QStringLiteral("+") : QStringLiteral("-")) + context.money(std::abs(value));
}

} // namespace

// The header has 14 columns, and writeItem must write exactly 14 cells in the same order. A column
// added to one has to be added at the same place in the other.
CsvExport shiftsExport(const QList<ShiftRecord> &shifts, const QString &currencyCode, const QString &suggestedName)
{
    CsvExport result;
    result.title = QStringLiteral("Export shifts");
    result.suggestedName = suggestedName;
    result.header = {QStringLiteral("Opened"), QStringLiteral("Closed"), QStringLiteral("Cashier"),
                     moneyHeader(QStringLiteral("Opening float"), currencyCode),
                     moneyHeader(QStringLiteral("Cash sales"), currencyCode),
                     moneyHeader(QStringLiteral("Cash refunds"), currencyCode),
                     moneyHeader(QStringLiteral("Pay-ins"), currencyCode),
                     moneyHeader(QStringLiteral("Pay-outs"), currencyCode),
                     moneyHeader(QStringLiteral("Expected cash"), currencyCode),
                     moneyHeader(QStringLiteral("Till expected"), currencyCode),
                     moneyHeader(QStringLiteral("Counted cash"), currencyCode),
                     moneyHeader(QStringLiteral("Difference"), currencyCode),
                     QStringLiteral("Note"), QStringLiteral("Recorded offline")};
    result.itemCount = shifts.size();
    // The list is captured by value, so the export stays usable after the caller's list changes or
    // goes away. QList shares its data, which keeps the copy cheap.
    result.writeItem = [shifts](qsizetype item, CsvWriter &out) {
        const ShiftRecord &s = shifts[item];
        // A missing figure still writes an empty cell; skipping it would shift the later cells to
        // the left. It also keeps "not known" apart from a real 0.
        auto optional = [&out](const std::optional<double> &value) {
            if (value)
                out.number(*value);
            else
                out.empty();
        };
        out.dateTime(s.opened_at);
        if (s.closed_at)
            out.dateTime(*s.closed_at);
        else
            out.empty();
        out.text(s.user_name);
        out.number(s.opening_float);
        out.number(s.cash_sales);
        out.number(s.cash_refunds);
        out.number(s.pay_ins);
        out.number(s.pay_outs);
        optional(s.expected_cash);
        optional(s.till_expected_cash);
        optional(s.counted_cash);
        optional(s.difference);
        out.text(s.note);
        out.text(s.recorded_offline ? QStringLiteral("yes") : QStringLiteral("no"));
        out.endRow();
    };
    return result;
}

// Builds an empty dialog and reads nothing from the backend; the caller runs load() or setShifts()
// afterwards.
ShiftsDialog::ShiftsDialog(DashboardContext &context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("shiftsDialog"));
    setWindowTitle(QStringLiteral("Shifts"));
    resize(1100, 600);

    QLabel *heading = AppTheme::label(QStringLiteral("Shifts"), 22, 700, AppTheme::onSurface, this);
    m_status = AppTheme::label(QString(), 13, 500, AppTheme::mutedText, this);
    m_status->setObjectName(QStringLiteral("shiftsStatusLabel"));
    m_export = csvExportButton(QStringLiteral("exportShiftsButton"), this);
    connect(m_export, &QPushButton::clicked, this, &ShiftsDialog::exportCsv);
    auto *top = new QHBoxLayout;
    top->addWidget(heading);
    top->addSpacing(12);
    top->addWidget(m_status, 1);
    top->addWidget(m_export);

    // The 9 columns must match the header labels here and the cells in setShifts, which also picks
    // alignment and colours by column number.
    m_table = new QTableWidget(0, 9, this);
    m_table->setObjectName(QStringLiteral("shiftsTable"));
    m_table->setAccessibleName(QStringLiteral("Shifts"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Opened"), QStringLiteral("Closed"), QStringLiteral("Cashier"),
                                        QStringLiteral("Float"), QStringLiteral("Expected"),
                                        QStringLiteral("Till expected"), QStringLiteral("Counted"),
                                        QStringLiteral("Difference"), QStringLiteral("Note")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeShiftsButton"));
    close->setAccessibleName(close->text());
    AppTheme::setVariant(close, QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addLayout(top);
    column->addWidget(m_table, 1);
    column->addLayout(bottom);
}

// Returns before the shifts arrive. A call during a running load does nothing, so that load's
// result is the one shown.
void ShiftsDialog::load()
{
    if (m_loading)
        return;
    m_loading = true;
    m_status->setText(QStringLiteral("Loading shifts…"));
    // The dialog can be closed and deleted while the backend call is pending. The guarded pointer
    // turns null then, and the callback tests it before touching a member.
    const QPointer<ShiftsDialog> self(this);
    // The lambda captures nothing and takes what it needs as parameters. The lambda object is gone
    // once this statement ends, while the parameters live on in the suspended coroutine. Failures
    // are logged inside and become nullopt, so the callback has one way to tell success from
    // failure.
    QCoro::connect(
        [](ShiftsDialog *dialog, AppStore &store) -> QCoro::Task<std::optional<QList<ShiftRecord>>> {
            Q_UNUSED(dialog);
            try {
                co_return co_await store.shifts().loadShifts();
            } catch (const std::exception &error) {
                debugLog(QStringLiteral("shift list failed"), errorText(error));
                co_return std::nullopt;
            }
        }(this, m_context.store()),
        this, [self](const std::optional<QList<ShiftRecord>> &shifts) {
            if (!self)
                return;
            // Cleared before the result is examined, so a failed load can be tried again.
            self->m_loading = false;
            // On failure the rows and m_shifts from an earlier load stay as they were; just the
            // status text changes.
            if (!shifts) {
                self->m_status->setText(loadFailedMessage);
                return;
            }
            self->setShifts(*shifts);
        });
}

// Takes its own copy because it removes the other branches' shifts. The remaining ones keep the
// order in which they arrived, so row n of the table is m_shifts[n].
void ShiftsDialog::setShifts(QList<ShiftRecord> shifts)
{
    const QString branchId = m_context.store().business().currentBranchId();
    shifts.removeIf([&branchId](const ShiftRecord &s) { return s.branch_id != branchId; });
    m_shifts = std::move(shifts);
    // Must come before the loop, since setItem needs existing rows. It also drops surplus rows
    // from a longer earlier list.
    m_table->setRowCount(int(m_shifts.size()));
    int differences = 0;
    const QColor alert = AppTheme::color(AppTheme::error);
    const QColor warn = AppTheme::color(AppTheme::lightGold);
    for (int row = 0; row < m_shifts.size(); ++row) {
        const ShiftRecord &s = m_shifts[row];
        // A figure that is not there gives an empty cell instead of a zero amount, as in the
        // export.
        auto money = [this](const std::optional<double> &value) {
            return value ? m_context.money(*value) : QString();
        };
        const QStringList cells{
            DashboardContext::dateTime(s.opened_at),
            s.closed_at ? DashboardContext::dateTime(*s.closed_at) : QStringLiteral("open"),
            s.user_name,
            m_context.money(s.opening_float),
            money(s.expected_cash),
            money(s.till_expected_cash),
            money(s.counted_cash),
            s.difference ? signedMoney(m_context, *s.difference) : QString(),
            s.note,
        };
        for (int col = 0; col < cells.size(); ++col) {
            auto *item = new QTableWidgetItem(cells[col]);
            // Columns 3 to 7 are the amounts, from the float to the difference.
            if (col >= 3 && col <= 7)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Marks the count and the difference (6 and 7), while the next test marks the two
            // expected figures (4 and 5). The columns do not overlap, so one shift can carry both
            // colours.
            if (s.hasDifference() && (col == 7 || col == 6))
                item->setForeground(alert);
            if (s.figuresDisagree() && (col == 4 || col == 5)) {
                item->setForeground(warn);
                item->setToolTip(QStringLiteral("The till expected another figure: the backend counted "
                                                 "sales or moves the till did not know when it closed."));
            }
            // The table takes ownership of the item and deletes the one it replaces.
            m_table->setItem(row, col, item);
        }
        differences += s.hasDifference() ? 1 : 0;
    }
    m_table->resizeColumnsToContents();
    // For five shifts of which two differ this reads "5 shift(s), 2 with a difference".
    m_status->setText(m_shifts.isEmpty() ? QStringLiteral("No shifts yet.")
                                         : QStringLiteral("%1 shift(s), %2 with a difference")
                                               .arg(m_shifts.size())
                                               .arg(differences));
}

// Exports what was last listed, without loading again. The namespace prefix on the inner call is
// needed because this member hides the free function of the same name. An empty message means
// there is nothing to tell the user.
void ShiftsDialog::exportCsv()
{
    // The business may have no currency; the headers are then built with an empty code.
    const auto &currency = m_context.store().business().currency;
    const CsvExport table = shiftsExport(m_shifts, currency ? currency->currency_code : QString(),
                                         exportFileName(QStringLiteral("shifts"), QDate::currentDate()));
    const QString message = csvExportMessage(ledgora::exportCsv(table, this));
    if (!message.isEmpty())
        m_context.showMessage(message);
}

} // namespace ledgora
