/*
 * Shows today's sales with their total above the period charts, and opens the shifts and stock
 * adjustment dialogs. The constructor builds the page once and ends with refresh, which reads the
 * store again and updates the list, total, charts and button visibility. A change of the chart
 * period also runs refresh, so list and charts are computed from the same moment. The model and
 * the view share m_expanded, the set of open rows, which sets the order of destruction. A static
 * registration at the end adds the section to the registry.
 */
#include "features/reports/ReportsSection.h"

#include "core/models/Clock.h"
#include "core/models/SalesFilters.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "features/dashboard/blocks/SaleRowsView.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/reports/ReportCharts.h"
#include "features/reports/ShiftsDialog.h"
#include "features/reports/StockAdjustmentsDialog.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/EmptyMessage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// The label's own palette is copied and just its text colour replaced, so the other colours stay
// as they were. The label has no parent yet; the layout it is added to supplies one.
QLabel *coloured(const QString &name, qreal size, int weight, QRgb color)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setFont(AppTheme::font(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppTheme::color(color));
    label->setPalette(palette);
    return label;
}

} // namespace

// Widgets made here without a parent get one when they enter a layout, the stack, the scroll area
// or the frame. The buttons start out visible, and the refresh at the end applies the user's role
// before the constructor returns.
ReportsSection::ReportsSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::reports, parent)
{
    setObjectName(QStringLiteral("reportsSection"));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *summary = new DashboardPanel(body);
    summary->setObjectName(QStringLiteral("dailySummaryPanel"));
    auto *summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(20, 16, 20, 16);
    m_dateLabel = coloured(QStringLiteral("reportDateLabel"), 16, 800, AppTheme::onSurface);
    summaryRow->addWidget(m_dateLabel);
    summaryRow->addStretch(1);
    QLabel *caption = coloured(QStringLiteral("dailyTotalCaption"), 14, 500, AppTheme::mutedText);
    caption->setText(QStringLiteral("Daily total: "));
    summaryRow->addWidget(caption);
    m_totalLabel = coloured(QStringLiteral("dailyTotalLabel"), 26, 900, AppTheme::lightGold);
    summaryRow->addWidget(m_totalLabel);
    // The till's shifts with their differences, for the owner and managers.
    m_shiftsButton = new QPushButton(QStringLiteral("Shifts"), summary);
    m_shiftsButton->setObjectName(QStringLiteral("reportShiftsButton"));
    m_shiftsButton->setAccessibleName(m_shiftsButton->text());
    AppTheme::setVariant(m_shiftsButton, QStringLiteral("outlined"));
    connect(m_shiftsButton, &QPushButton::clicked, this, &ReportsSection::openShifts);
    summaryRow->addSpacing(16);
    summaryRow->addWidget(m_shiftsButton);
    // What applied stock counts changed, for the owner, managers and accountants.
    m_stockAdjustmentsButton = new QPushButton(QStringLiteral("Stock adjustments"), summary);
    m_stockAdjustmentsButton->setObjectName(QStringLiteral("reportStockAdjustmentsButton"));
    m_stockAdjustmentsButton->setAccessibleName(m_stockAdjustmentsButton->text());
    AppTheme::setVariant(m_stockAdjustmentsButton, QStringLiteral("outlined"));
    connect(m_stockAdjustmentsButton, &QPushButton::clicked, this, &ReportsSection::openStockAdjustments);
    summaryRow->addWidget(m_stockAdjustmentsButton);
    column->addWidget(summary);

    // The money formatter keeps a reference to the context, as the one given to the charts below
    // does, so the context must outlive this section.
    SaleRowsModel::Formatters formatters{
        [&context](double value) { return context.money(value); },
        [](const QDateTime &t) { return DashboardContext::time(t); },
        [](const QDateTime &t) { return DashboardContext::date(t); },
    };
    // The model is a child of the section while the view ends up inside the frame. The destructor
    // therefore deletes the two separately.
    m_model = new SaleRowsModel(SaleRowsModel::Kind::Report, formatters, m_expanded, this);
    m_view = new SaleRowsView(m_expanded);
    m_view->setObjectName(QStringLiteral("reportView"));
    m_view->setSaleModel(m_model);

    // Page 0 is the list and page 1 the empty message. refresh selects them by number, so the
    // order of the addWidget calls matters.
    m_stack = new QStackedWidget(body);
    m_stack->addWidget(listCard(m_view));
    auto *empty = new EmptyMessage(QStringLiteral("point_of_sale"), QStringLiteral("No sales today."));
    empty->setObjectName(QStringLiteral("reportEmptyMessage"));
    m_stack->addWidget(listCard(QList<QWidget *>{empty}));
    // The day's list keeps a readable height; the charts follow it and the page scrolls.
    m_stack->setMinimumHeight(280);
    column->addWidget(m_stack, 1);

    m_charts = new ReportCharts([&context](double value) { return context.money(value); }, body);
    // A chip click recomputes the whole section, not just the charts, because refresh is where the
    // sales, branch and user are gathered for setSales.
    connect(m_charts, &ReportCharts::periodChanged, this, &ReportsSection::refresh);
    column->addWidget(m_charts);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("reportScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAccessibleName(QStringLiteral("Daily Sales Report"));
    scroll->setWidget(body);
    // QScrollArea::setWidget turns on the widget's background filling, so switching it off has to
    // come after that call. Done earlier, it would be undone and the body would paint over the
    // frame's background.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    m_frame = moduleFrame(context, scroll, DashboardSections::frameTitle(DashboardSections::reports));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    // Comes last because refresh uses the labels, buttons, stack, charts and frame without null
    // checks.
    refresh();
}

// Qt would delete child widgets in the base destructor, after m_expanded is gone. Deleting them
// here also removes them from their parent, so they are not deleted twice. The frame goes before
// the model because the view inside it uses the model.
ReportsSection::~ReportsSection()
{
    // The views and models read state of this section (the cart, the open rows); they go first,
    // while that state still exists.
    delete m_frame;
    delete m_model;
}

// Reads the clock once, so the list, the date label and the charts agree even when the call runs
// across midnight.
void ReportsSection::refresh()
{
    const AppStore &store = context().store();
    const QDateTime now = Clock::now();
    const std::optional<SessionUser> &user = store.session().current_user;
    // With nobody signed in the id is empty, and both buttons are hidden further down.
    const QString userId = user ? user->user_id : QString();
    std::vector<qsizetype> kept =
        filterReportSales(store.till().sales, store.business().currentBranchId(), now,
                          store.session().isCashier(), userId);
    // The total is summed from zero over the same indices the list shows. It must be done before
    // setSales, which takes the indices by move and leaves kept unusable.
    m_total = 0.0;
    for (qsizetype i : kept)
        m_total += store.till().sales[i].netTotal();
    m_model->setSales(store.till().sales, std::move(kept));
    // Follows setSales because the open rows can be restored only once the model holds the new
    // sales.
    m_view->restoreExpanded();
    m_stack->setCurrentIndex(m_model->saleCount() > 0 ? 0 : 1);
    m_dateLabel->setText(DashboardContext::date(now));
    m_totalLabel->setText(context().money(m_total));
    m_charts->setSales(store.till().sales, store.business().currentBranchId(), now, store.session().isCashier(),
                       userId);
    // The roles differ on purpose in one place: an accountant sees the stock adjustments button
    // but not the shifts button.
    const bool seesShifts = user && (user->role == UserRole::owner || user->role == UserRole::manager);
    m_shiftsButton->setVisible(seesShifts);
    m_stockAdjustmentsButton->setVisible(user && (user->role == UserRole::owner || user->role == UserRole::manager
                                                  || user->role == UserRole::accountant));
    m_frame->refresh();
}

// open() returns at once, so the dialog is on screen with its loading text while load() waits for
// the backend. The dialog deletes itself when closed, so a caller must not keep the returned
// pointer beyond that.
ShiftsDialog *ReportsSection::openShifts()
{
    auto *dialog = new ShiftsDialog(context(), context().page());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->load();
    return dialog;
}

// Returns null without creating a dialog when requireConnection() refuses, so callers have to
// check the result. Otherwise it works like openShifts.
StockAdjustmentsDialog *ReportsSection::openStockAdjustments()
{
    if (!context().requireConnection())
        return nullptr;
    auto *dialog = new StockAdjustmentsDialog(context(), context().page());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->load();
    return dialog;
}

} // namespace ledgora

namespace ledgora {

namespace {

// The role list names who is offered the section, and the last entry is the factory. It creates
// the section without a parent, so whoever calls it has to take ownership.
SectionEntry describeReportsSection()
{
    return {DashboardSections::reports,
            QStringLiteral("bar_chart"),
            QStringLiteral("Daily Sales Report"),
            100,
            {UserRole::owner, UserRole::manager, UserRole::cashier, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * { return new ReportsSection(context); }};
}

// The variable exists for its initialiser, which runs during static initialisation and registers
// the section. The registry receives a function pointer, so no section is built at that point.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeReportsSection);

} // namespace

} // namespace ledgora
