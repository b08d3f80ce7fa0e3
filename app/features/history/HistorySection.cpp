/*
 * Shows the current branch's sales for a period or one chosen day, exports them and takes items
 * back. m_period and m_date hold the filter: the chips and the date picker change them and call
 * refresh(), which filters the store's sales again, hands the resulting indices to the model and
 * switches between the list and the empty message. The export and filteredHistorySales() run the
 * same filter for themselves. A return passes through a modal dialog and then an asynchronous
 * store call, and m_returning turns away a second return until that call ends.
 */
#include "features/history/HistorySection.h"

#include "core/models/Clock.h"
#include "core/store/AppStore.h"
#include "core/store/customers/CreditFigures.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "features/dashboard/blocks/SaleRowsView.h"
#include "features/dashboard/blocks/SectionExport.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/history/ReturnDialog.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/EmptyMessage.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoroTask>

#include <algorithm>

namespace ledgora {

namespace {

// The default date picker. It blocks until the dialog closes and gives nullopt unless the user
// accepted; the calendar belongs to the dialog on the stack, so the date is read before the
// function returns.
std::optional<QDate> pickDateInDialog(QWidget *parent, QDate initial)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("historyDateDialog"));
    dialog.setWindowTitle(QStringLiteral("Search date"));
    // The calendar's month bar is drawn in the theme's colours; the shared tool-button look would
    // otherwise put gold text on a gold bar.
    dialog.setStyleSheet(
        QStringLiteral("QDialog#historyDateDialog { background: %1; }"
                       "QWidget#qt_calendar_navigationbar { background: %2; }"
                       "QToolButton#qt_calendar_monthbutton, QToolButton#qt_calendar_yearbutton"
                       " { color: %3; font-weight: 700; padding: 4px 8px; }"
                       "QCalendarWidget QAbstractItemView { selection-background-color: %4;"
                       " selection-color: %5; }")
            .arg(AppTheme::color(AppTheme::surface).name(), AppTheme::color(AppTheme::raisedTile).name(),
                 AppTheme::color(AppTheme::brightText).name(), AppTheme::color(AppTheme::gold).name(),
                 AppTheme::color(AppTheme::onAccent).name()));
    auto *layout = new QVBoxLayout(&dialog);
    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("historyCalendar"));
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    layout->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    for (QAbstractButton *button : buttons->buttons())
        button->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Activating a day in the calendar, by double click or Enter, accepts at once, the same as
    // pressing OK.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return calendar->selectedDate();
}

// A static inside the function is created at first use and shared by all History sections, so a
// replacement applies to the ones already open too.
HistorySection::DatePicker &datePicker()
{
    static HistorySection::DatePicker picker = pickDateInDialog;
    return picker;
}

} // namespace

// An empty function brings the default dialog back, so chooseHistoryDate() has a callable picker
// and does not throw std::bad_function_call.
void HistorySection::setDatePicker(DatePicker picker)
{
    datePicker() = picker ? std::move(picker) : DatePicker(pickDateInDialog);
}

HistorySection::HistorySection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::history, parent)
{
    setObjectName(QStringLiteral("historySection"));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Chips are appended in the order of historyPeriods(); updateChips() pairs the two lists by
    // index and depends on that.
    for (HistoryPeriod period : historyPeriods()) {
        auto *chip = new QPushButton(historyPeriodName(period), body);
        chip->setObjectName(historyPeriodName(period).toLower() + QStringLiteral("ChipButton"));
        AppTheme::setVariant(chip, QStringLiteral("chip"));
        // A click toggles a checkable button by itself. The refresh that follows sets the chips
        // from m_period again, so clicking the selected chip leaves it selected.
        chip->setCheckable(true);
        chip->setFocusPolicy(Qt::NoFocus);
        connect(chip, &QPushButton::clicked, this, [this, period] { setHistoryPeriod(period); });
        chips->addWidget(chip);
        m_periodChips.append(chip);
    }
    m_dateChip = new QPushButton(body);
    m_dateChip->setObjectName(QStringLiteral("searchDateChipButton"));
    AppTheme::setVariant(m_dateChip, QStringLiteral("chip"));
    m_dateChip->setIcon(materialIcon(QStringLiteral("calendar_month"), AppTheme::color(AppTheme::lightGold), 18));
    m_dateChip->setFocusPolicy(Qt::NoFocus);
    connect(m_dateChip, &QPushButton::clicked, this, &HistorySection::chooseHistoryDate);
    chips->addWidget(m_dateChip);
    chips->addStretch(1);
    // The period's sales with their lines, newest first as listed.
    chips->addWidget(sectionExportButton(this, context, QStringLiteral("exportHistoryButton"), [this] {
        const AppStore &store = this->context().store();
        std::vector<qsizetype> kept = filterHistorySales(store.till().sales, store.business().currentBranchId(),
                                                         m_period, m_date, Clock::now());
        // The filter gives indices into the store's list in list order, so reversing them is
        // enough: 2, 5, 9 becomes 9, 5, 2, and no sale is copied for it.
        std::reverse(kept.begin(), kept.end());
        // A chosen day goes into the file name as an ISO date; otherwise the period's name in
        // lower case does.
        const QString what = m_date ? QStringLiteral("sales-") + m_date->toString(Qt::ISODate)
                                    : QStringLiteral("sales-") + historyPeriodName(m_period).toLower();
        return salesExport(store.till().sales, std::move(kept), exportCurrencyCode(store),
                           exportFileName(what, Clock::now().date()));
    }));
    column->addLayout(chips);

    // Capturing the reference parameter binds the lambda to the context object itself, so the
    // money formatter still works after the constructor returns, for as long as the context lives.
    SaleRowsModel::Formatters formatters{
        [&context](double value) { return context.money(value); },
        [](const QDateTime &t) { return DashboardContext::time(t); },
        [](const QDateTime &t) { return DashboardContext::date(t); },
    };
    // The same m_expanded set is given to the model and to the view, so both work from one record
    // of which sales are open.
    m_model = new SaleRowsModel(SaleRowsModel::Kind::History, formatters, m_expanded, this);
    m_view = new SaleRowsView(m_expanded);
    m_view->setObjectName(QStringLiteral("historyView"));
    m_view->setSaleModel(m_model);
    connect(m_view, &SaleRowsView::receiptRequested, this, &HistorySection::openReceipt);
    connect(m_view, &SaleRowsView::returnRequested, this, &HistorySection::takeBackItems);

    m_stack = new QStackedWidget(body);
    // First page the list, second page the empty message; refresh() selects them by these indices.
    m_stack->addWidget(listCard(m_view));
    auto *empty = new EmptyMessage(QStringLiteral("history"), QStringLiteral("No sales found."));
    empty->setObjectName(QStringLiteral("historyEmptyMessage"));
    m_stack->addWidget(listCard(QList<QWidget *>{empty}));
    column->addWidget(m_stack, 1);

    m_frame = moduleFrame(context, body, DashboardSections::frameTitle(DashboardSections::history));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    refresh();
}

HistorySection::~HistorySection()
{
    // The views and models read state of this section (the cart, the open rows); they go first,
    // while that state still exists.
    delete m_frame;
    // The model is a child of the section, not of the frame, so deleting the frame leaves it
    // alive. It goes after the view that uses it and before the section's own members are
    // destroyed.
    delete m_model;
}

// Returns copies of the sales, so the result stays usable when the store's list changes later.
QList<SaleTransaction> HistorySection::filteredHistorySales() const
{
    const AppStore &store = context().store();
    QList<SaleTransaction> result;
    for (qsizetype i : filterHistorySales(store.till().sales, store.business().currentBranchId(), m_period, m_date, Clock::now()))
        result.append(store.till().sales[i]);
    return result;
}

// The clock is read anew here, so a period such as today moves on with the date at the next
// refresh. The rows are set before restoreExpanded(), which needs the new rows in place to open
// them again, and the page is chosen from the new sale count.
void HistorySection::refresh()
{
    const AppStore &store = context().store();
    m_model->setReturnsAllowed(mayTakeReturns());
    m_model->setSales(store.till().sales,
                      filterHistorySales(store.till().sales, store.business().currentBranchId(), m_period, m_date, Clock::now()));
    m_view->restoreExpanded();
    m_stack->setCurrentIndex(m_model->saleCount() > 0 ? 0 : 1);
    m_frame->refresh();
    updateChips();
}

QDialog *HistorySection::openReceipt(const QString &saleId)
{
    const AppStore &store = context().store();
    for (const SaleTransaction &sale : store.till().sales) {
        if (sale.id == saleId)
            return SectionRegistry::openReceipt(store, sale, context().page());
    }
    return nullptr;
}

// With nobody signed in the answer is no.
bool HistorySection::mayTakeReturns() const
{
    // The backend decides; this only keeps the offer from those it would refuse.
    const std::optional<SessionUser> &user = context().store().session().current_user;
    return user && (user->role == UserRole::owner || user->role == UserRole::manager);
}

// Runs in two steps: the user's choice in a modal dialog, then the store's asynchronous return. An
// unknown sale id ends it silently, before the connection is asked for. m_returning is set once
// the choice is confirmed, so a cancelled dialog leaves nothing to reset.
void HistorySection::takeBackItems(const QString &saleId)
{
    if (m_returning || !mayTakeReturns())
        return;
    AppStore &store = context().store();
    const SaleTransaction *found = nullptr;
    for (const SaleTransaction &sale : store.till().sales) {
        if (sale.id == saleId)
            found = &sale;
    }
    if (!found || !context().requireConnection())
        return;
    // A copy: the store's list may change while the dialog is open.
    const SaleTransaction sale = *found;
    // Taken once, before the dialog opens, and used again for paysCashBack(), so the drawer
    // decision rests on the same debt as the refund the user saw.
    const double stillOwed = isCreditSale(sale) ? store.customers().creditBalanceForSale(sale) : 0.0;
    // Must be tested before context() is called after the dialog, because that call would go
    // through a deleted section.
    const QPointer<HistorySection> self(this);
    const std::optional<ReturnDialog::Choice> choice =
        ReturnDialog::ask(context().page(), sale, stillOwed, [this](double value) { return context().money(value); });
    // The dashboard, and this section with it, may have gone while the dialog was open.
    if (!choice || !self || !context().isShown())
        return;

    m_returning = true;
    // With this as the context object, the callback is dropped if the section is destroyed before
    // the store answers. An empty optional means success; otherwise it holds the message to show.
    // cashBack is worked out before the wait, from the local copies of sale and choice.
    QCoro::connect(store.till().returnSaleItems(sale.id, choice->lines, choice->method, choice->reason), this,
                   [this, cashBack = ReturnDialog::paysCashBack(sale, *choice, stillOwed)](const std::optional<QString> &failure) {
                       // Cleared before the early return below; otherwise a dashboard hidden in
                       // the meantime would leave this section refusing further returns.
                       m_returning = false;
                       if (!context().isShown())
                           return;
                       context().showMessage(failure.value_or(QStringLiteral("Return recorded.")));
                       // Cash paid back comes out of the drawer.
                       if (!failure && cashBack)
                           if (const auto kick = SectionRegistry::tillPrinter().cashRefunded)
                               kick(context());
                   });
}

void HistorySection::setHistoryPeriod(HistoryPeriod period)
{
    m_period = period;
    // A chosen day stands in for the period, so it has to go or the new period would not show.
    m_date.reset();
    refresh();
}

// The picker opens on the day already chosen, or on today. Cancelling or an invalid date changes
// neither the filter nor the list, and m_period is kept under a chosen day.
void HistorySection::chooseHistoryDate()
{
    const QDate initial = m_date.value_or(Clock::now().date());
    const std::optional<QDate> picked = datePicker()(context().page(), initial);
    if (!picked || !picked->isValid())
        return;
    m_date = *picked;
    refresh();
}

void HistorySection::updateChips()
{
    // The period's chip stays selected while a day is chosen: the day replaces it only for now.
    for (qsizetype i = 0; i < m_periodChips.size(); ++i)
        m_periodChips[i]->setChecked(historyPeriods()[i] == m_period);
    // startOfDay() is there because the formatter takes a date with a time.
    m_dateChip->setText(m_date ? DashboardContext::date(m_date->startOfDay()) : QStringLiteral("Search date"));
}

} // namespace ledgora

namespace ledgora {

namespace {

// Accountants may open the section, but mayTakeReturns() is false for them, so they see the sales
// without the offer to return items.
SectionEntry describeHistorySection()
{
    return {DashboardSections::history,
            QStringLiteral("history"),
            QString(),
            30,
            {UserRole::owner, UserRole::manager, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * { return new HistorySection(context); }};
}

// The expenses section uses the same variable name; the unnamed namespace keeps the two apart.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeHistorySection);

} // namespace

} // namespace ledgora
