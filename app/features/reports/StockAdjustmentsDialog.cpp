/*
 * Lists stock adjustments for a chosen period, sums them by reason and exports them. Opening the
 * dialog or picking a period runs load, which turns the period into two moments, asks the store
 * for the adjustments between them and passes the answer to setAdjustments. That keeps the list in
 * m_adjustments, fills both tables and writes the summary from the totals. m_loads numbers the
 * requests so that a late answer to an earlier one is dropped. The totals, the period and the
 * export are free functions that need no dialog.
 */
#include "features/reports/StockAdjustmentsDialog.h"

#include "core/export/ExportTables.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/CsvExportRunner.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QCoroTask>

namespace ledgora {

namespace {

// Separates the parts of the summary line.
const QString bullet = QStringLiteral(" \u2022 ");

// Text is left-aligned by default; pass true for numbers. The caller hands the item to a table,
// which then owns it.
QTableWidgetItem *cell(const QString &text, bool right = false)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(right ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

// The column count comes from the headers, so the two cannot differ. The table starts without
// rows, and the code that fills it has to call setRowCount first.
QTableWidget *makeTable(const QStringList &headers, const QString &objectName, const QString &name, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(objectName);
    t->setAccessibleName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

} // namespace

// Gives one entry for each reason that occurs, in the order of stockAdjustmentReasons(), followed
// by one entry for the sum of them all. An adjustment is counted when its reason is in that list,
// so a new reason has to be added there to appear in the totals.
QList<StockAdjustmentTotals> stockAdjustmentTotals(const QList<StockAdjustment> &adjustments)
{
    QList<StockAdjustmentTotals> result;
    StockAdjustmentTotals all;
    for (const StockAdjustmentReason &reason : stockAdjustmentReasons()) {
        StockAdjustmentTotals totals;
        totals.reason = reason.value;
        for (const StockAdjustment &a : adjustments) {
            if (a.reason != reason.value)
                continue;
            ++totals.adjustments;
            // Losses are kept as positive numbers, which is why a negative difference is
            // subtracted: -3 raises unitsLost by 3. The value is subtracted in the same way. A
            // difference of 0 takes the other branch, where it adds no units but has already been
            // counted as an adjustment.
            const int difference = a.difference();
            if (difference < 0) {
                totals.unitsLost -= difference;
                totals.valueLost -= a.value();
            } else {
                totals.unitsFound += difference;
                totals.valueFound += a.value();
            }
        }
        // Reasons without adjustments are left out, so the table has no rows of zeros.
        if (totals.adjustments == 0)
            continue;
        all.adjustments += totals.adjustments;
        all.unitsLost += totals.unitsLost;
        all.unitsFound += totals.unitsFound;
        all.valueLost += totals.valueLost;
        all.valueFound += totals.valueFound;
        result.append(totals);
    }
    // The sum is appended even when there were no adjustments. The result is therefore never
    // empty, and setAdjustments relies on this when it reads the last entry.
    result.append(all);
    return result;
}

// Returns the first midnight of the period and the midnight after its last day. On 10 May,
// "last_30_days" runs from 11 April to 11 May at 0:00, which is 29 earlier days plus today, and
// "last_month" runs from 1 April to 1 May.
std::pair<QDateTime, QDateTime> stockAdjustmentPeriod(const QString &period, const QDateTime &now)
{
    // Days and months begin at local midnight, so a time given in UTC has to be converted before
    // its date is taken.
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    // Counting months from the 1st avoids days that a shorter month lacks, and addMonths carries
    // over the year: one month before January is December of the year before.
    const QDate monthStart(today.year(), today.month(), 1);
    if (period == QLatin1String("last_month"))
        return {QDateTime(monthStart.addMonths(-1), QTime(0, 0)), QDateTime(monthStart, QTime(0, 0))};
    if (period == QLatin1String("last_30_days"))
        return {QDateTime(today.addDays(-29), QTime(0, 0)), QDateTime(today.addDays(1), QTime(0, 0))};
    if (period == QLatin1String("this_year"))
        return {QDateTime(QDate(today.year(), 1, 1), QTime(0, 0)), QDateTime(QDate(today.year() + 1, 1, 1), QTime(0, 0))};
    // Covers "this_month" and also an unknown or empty key.
    return {QDateTime(monthStart, QTime(0, 0)), QDateTime(monthStart.addMonths(1), QTime(0, 0))};
}

// Has nine columns, and writeItem must write its cells in the order of the header. The rows follow
// the order of the given list, while the dialog's table shows that list reversed. The unit cost
// appears here but not in the table.
CsvExport stockAdjustmentsExport(const QList<StockAdjustment> &adjustments, const QString &currencyCode,
                                 const QString &suggestedName)
{
    CsvExport result;
    result.title = QStringLiteral("Export stock adjustments");
    result.suggestedName = suggestedName;
    result.header = {QStringLiteral("Date"), QStringLiteral("Product"), QStringLiteral("Before"),
                     QStringLiteral("After"), QStringLiteral("Difference"),
                     moneyHeader(QStringLiteral("Unit cost"), currencyCode),
                     moneyHeader(QStringLiteral("Value"), currencyCode), QStringLiteral("Reason"),
                     QStringLiteral("By")};
    result.itemCount = adjustments.size();
    // Holds its own shared copy of the list, so the export does not depend on the caller's list
    // staying alive.
    result.writeItem = [adjustments](qsizetype item, CsvWriter &out) {
        const StockAdjustment &a = adjustments[item];
        out.dateTime(a.created_at);
        out.text(a.product_name);
        out.integer(a.quantity_before);
        out.integer(a.quantity_after);
        out.integer(a.difference());
        out.number(a.unit_cost);
        out.number(a.value());
        out.text(stockAdjustmentReasonLabel(a.reason));
        out.text(a.user_name);
        out.endRow();
    };
    return result;
}

// Loads nothing itself; whoever opens the dialog calls load(). Until then the summary shows its
// loading text.
StockAdjustmentsDialog::StockAdjustmentsDialog(DashboardContext &context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("stockAdjustmentsDialog"));
    setWindowTitle(QStringLiteral("Stock adjustments"));
    setAccessibleName(QStringLiteral("Stock adjustments"));
    setMinimumSize(880, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Stock adjustments"), this);
    title->setFont(AppTheme::font(20, 800));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("stockAdjustmentsPeriod"));
    m_period->setAccessibleName(QStringLiteral("Period"));
    // The second argument is the key that load() hands to stockAdjustmentPeriod, so it must match
    // the strings compared there. The first one is just what the user reads.
    m_period->addItem(QStringLiteral("This month"), QStringLiteral("this_month"));
    m_period->addItem(QStringLiteral("Last month"), QStringLiteral("last_month"));
    m_period->addItem(QStringLiteral("Last 30 days"), QStringLiteral("last_30_days"));
    m_period->addItem(QStringLiteral("This year"), QStringLiteral("this_year"));
    // Connected after the items are added, because the first addItem moves the current index from
    // -1 to 0 and emits this signal. Connected earlier, it would run load() while m_summary is
    // still null.
    connect(m_period, &QComboBox::currentIndexChanged, this, &StockAdjustmentsDialog::load);
    titleRow->addWidget(m_period);
    m_export = csvExportButton(QStringLiteral("exportStockAdjustmentsButton"), this);
    connect(m_export, &QPushButton::clicked, this, &StockAdjustmentsDialog::exportCsv);
    titleRow->addWidget(m_export);
    column->addLayout(titleRow);

    m_summary = new QLabel(QStringLiteral("Loading…"), this);
    m_summary->setObjectName(QStringLiteral("stockAdjustmentsSummary"));
    m_summary->setFont(AppTheme::font(15, 700));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    m_reasons = makeTable({QStringLiteral("Reason"), QStringLiteral("Adjustments"), QStringLiteral("Units lost"),
                           QStringLiteral("Units found"), QStringLiteral("Value lost"), QStringLiteral("Value found")},
                          QStringLiteral("stockAdjustmentsByReason"), QStringLiteral("By reason"), this);
    m_reasons->setMaximumHeight(200);
    column->addWidget(m_reasons);
    m_lines = makeTable({QStringLiteral("Date"), QStringLiteral("Product"), QStringLiteral("Before"),
                         QStringLiteral("After"), QStringLiteral("Difference"), QStringLiteral("Value"),
                         QStringLiteral("Reason"), QStringLiteral("By")},
                        QStringLiteral("stockAdjustmentsLines"), QStringLiteral("Adjustments"), this);
    column->addWidget(m_lines, 1);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(close->text());
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
}

// May be called again while an earlier request is running, as happens when the user changes the
// period quickly. The earlier request is not cancelled; its answer is ignored.
void StockAdjustmentsDialog::load()
{
    const auto [from, until] = stockAdjustmentPeriod(m_period->currentData().toString(), Clock::now());
    // Each request remembers its own number. If request 1 answers after request 2 has started,
    // m_loads is 2, the comparison fails and the older period does not overwrite the newer one.
    const int load = ++m_loads;
    m_summary->setText(QStringLiteral("Loading…"));
    // The coroutine outlives this function and the run object, so it captures nothing and receives
    // its data as parameters, which are kept while it is suspended. The two times are passed by
    // value for the same reason.
    auto run = [](QPointer<StockAdjustmentsDialog> self, AppStore *store, QDateTime from, QDateTime until,
                  int load) -> QCoro::Task<void> {
        try {
            QList<StockAdjustment> list = co_await store->stockCounts().adjustments(from, until);
            // The pointer is tested first because the dialog may have been deleted during the
            // wait, and m_loads can be read only from a living dialog. The error path below makes
            // the same test, so an outdated failure does not replace the summary either.
            if (self && self->m_loads == load)
                self->setAdjustments(std::move(list));
        } catch (const std::exception &error) {
            if (self && self->m_loads == load)
                self->m_summary->setText(userFriendlyError(error));
        }
    };
    // The callback is empty because the coroutine has already shown the result or the error.
    QCoro::connect(run(this, &m_context.store(), from, until, load), this, [] {});
}

// Replaces the stored list first, then derives the tables and the summary from it, so that a later
// export matches what is on screen.
void StockAdjustmentsDialog::setAdjustments(QList<StockAdjustment> adjustments)
{
    m_adjustments = std::move(adjustments);
    const QList<StockAdjustmentTotals> totals = stockAdjustmentTotals(m_adjustments);
    const StockAdjustmentTotals &all = totals.constLast();
    // The last entry is the overall sum, which goes into the summary line and not into the table.
    // With three entries the table gets two rows, and the loop stops before the last entry for the
    // same reason.
    m_reasons->setRowCount(int(totals.size()) - 1);
    for (int i = 0; i + 1 < totals.size(); ++i) {
        const StockAdjustmentTotals &t = totals.at(i);
        m_reasons->setItem(i, 0, cell(stockAdjustmentReasonLabel(t.reason)));
        m_reasons->setItem(i, 1, cell(QString::number(t.adjustments), true));
        m_reasons->setItem(i, 2, cell(QString::number(t.unitsLost), true));
        m_reasons->setItem(i, 3, cell(QString::number(t.unitsFound), true));
        m_reasons->setItem(i, 4, cell(m_context.money(t.valueLost), true));
        m_reasons->setItem(i, 5, cell(m_context.money(t.valueFound), true));
    }
    m_lines->setRowCount(int(m_adjustments.size()));
    // Row i shows the entry at size - 1 - i, so with five adjustments row 0 shows index 4. This
    // puts the newest on top as long as the list comes oldest first. m_adjustments itself is not
    // reordered.
    for (int i = 0; i < m_adjustments.size(); ++i) {
        // Newest first.
        const StockAdjustment &a = m_adjustments.at(m_adjustments.size() - 1 - i);
        const int d = a.difference();
        m_lines->setItem(i, 0, cell(DashboardContext::dateTime(a.created_at)));
        m_lines->setItem(i, 1, cell(a.product_name));
        m_lines->setItem(i, 2, cell(QString::number(a.quantity_before), true));
        m_lines->setItem(i, 3, cell(QString::number(a.quantity_after), true));
        // A negative number already brings its minus sign, so just the plus is added: 4 shows as
        // "+4", -3 as "-3" and 0 as "0".
        auto *difference = cell(d > 0 ? QStringLiteral("+") + QString::number(d) : QString::number(d), true);
        // Losses get the error colour; gains and a difference of 0 share the gold.
        difference->setForeground(AppTheme::color(d < 0 ? AppTheme::error : AppTheme::lightGold));
        m_lines->setItem(i, 4, difference);
        m_lines->setItem(i, 5, cell(m_context.money(a.value()), true));
        m_lines->setItem(i, 6, cell(stockAdjustmentReasonLabel(a.reason)));
        m_lines->setItem(i, 7, cell(a.user_name));
    }
    // The net is found minus lost, so it is negative when more was lost: 20 found and 50 lost give
    // -30. An empty list gets a sentence of its own instead of a row of zeros.
    m_summary->setText(m_adjustments.isEmpty()
                           ? QStringLiteral("No stock adjustments in this period.")
                           : QStringLiteral("Value lost: ") + m_context.money(all.valueLost) + bullet
                                 + QStringLiteral("Value found: ") + m_context.money(all.valueFound) + bullet
                                 + QStringLiteral("Net: ") + m_context.money(all.valueFound - all.valueLost) + bullet
                                 + QStringLiteral("%1 units lost, %2 found").arg(all.unitsLost).arg(all.unitsFound));
    // Set again on each successful load, so the button comes back when a period with adjustments
    // follows an empty one.
    m_export->setEnabled(!m_adjustments.isEmpty());
}

// Writes the adjustments last shown, without asking the store again. The file name carries today's
// date, not the chosen period.
void StockAdjustmentsDialog::exportCsv()
{
    // Without a currency the money headers are built with an empty code.
    const auto &currency = m_context.store().business().currency;
    const CsvExport table = stockAdjustmentsExport(m_adjustments, currency ? currency->currency_code : QString(),
                                                   exportFileName(QStringLiteral("stock-adjustments"),
                                                                  QDate::currentDate()));
    // The prefix selects the free function, which this member would otherwise hide. A message is
    // shown just when the export returns one.
    const QString message = csvExportMessage(ledgora::exportCsv(table, this));
    if (!message.isEmpty())
        m_context.showMessage(message);
}

} // namespace ledgora
