/*
 * Turns a list of sales into bars for four charts and lets the user choose the period for three of
 * them. The constructor builds the charts and period chips; they hold no bars until setSales runs.
 * A chip click goes through setPeriod, which stores the period and marks the chip, and then
 * periodChanged asks the owner for a new setSales call. setSales first selects sales as indices
 * into the caller's list, then groups them by day, hour, method or product and formats the amounts
 * with m_money.
 */
#include "features/reports/ReportCharts.h"

#include "core/models/SalesSeries.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/BarChart.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// There is no default case, so a compiler that warns about unhandled enum values points here when
// a period is added. A value outside the four cases gets an empty label.
QString chipLabel(HistoryPeriod period)
{
    switch (period) {
    case HistoryPeriod::Daily:
        return QStringLiteral("Today");
    case HistoryPeriod::Weekly:
        return QStringLiteral("Last 7 days");
    case HistoryPeriod::Monthly:
        return QStringLiteral("This month");
    case HistoryPeriod::Yearly:
        return QStringLiteral("This year");
    }
    return QString();
}

// The singular is used for exactly 1, so 0 gives "0 sales".
QString salesCount(int count)
{
    return count == 1 ? QStringLiteral("1 sale") : QStringLiteral("%1 sales").arg(count);
}

// The chart arrives without a parent. Adding it to the card's layout makes the card its parent, so
// deleting the card deletes the chart too.
QWidget *chartCard(BarChart *chart, const QString &objectName)
{
    auto *card = new DashboardPanel;
    card->setObjectName(objectName);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(chart);
    return card;
}

} // namespace

ReportCharts::ReportCharts(std::function<QString(double)> money, QWidget *parent)
    : QWidget(parent)
    , m_money(std::move(money))
    , m_daily(new BarChart(QStringLiteral("Sales per day, last 30 days"), BarChart::Orientation::Vertical))
    , m_hours(new BarChart(QStringLiteral("Sales by hour of the day"), BarChart::Orientation::Vertical))
    , m_methods(new BarChart(QStringLiteral("Payment methods"), BarChart::Orientation::Horizontal))
    , m_products(new BarChart(QStringLiteral("Top 10 products by revenue"), BarChart::Orientation::Horizontal))
{
    setObjectName(QStringLiteral("reportCharts"));
    m_daily->setObjectName(QStringLiteral("dailySalesChart"));
    m_hours->setObjectName(QStringLiteral("hourlySalesChart"));
    m_methods->setObjectName(QStringLiteral("paymentMethodsChart"));
    m_products->setObjectName(QStringLiteral("topProductsChart"));
    m_daily->setMinimumHeight(230);
    m_hours->setMinimumHeight(230);
    m_methods->setMinimumHeight(230);
    m_products->setMinimumHeight(360);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(chartCard(m_daily, QStringLiteral("dailySalesCard")));

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    QLabel *caption = AppTheme::label(QStringLiteral("Charts for:"), 13, 600, AppTheme::mutedText, this);
    chips->addWidget(caption);
    // m_chips is filled in the order of historyPeriods(), and updateChips matches chips to periods
    // by that position.
    for (HistoryPeriod period : historyPeriods()) {
        auto *chip = new QPushButton(chipLabel(period), this);
        chip->setObjectName(historyPeriodName(period).toLower() + QStringLiteral("ChartChipButton"));
        AppTheme::setVariant(chip, QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setFocusPolicy(Qt::NoFocus);
        // The period is captured by value because the loop variable is gone when the click comes.
        // It is stored before the signal goes out, so a slot that calls setSales already works
        // with the new period.
        connect(chip, &QPushButton::clicked, this, [this, period] {
            setPeriod(period);
            Q_EMIT periodChanged();
        });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    auto *grid = new QGridLayout;
    grid->setSpacing(14);
    grid->addWidget(chartCard(m_hours, QStringLiteral("hourlySalesCard")), 0, 0);
    grid->addWidget(chartCard(m_methods, QStringLiteral("paymentMethodsCard")), 0, 1);
    grid->addWidget(chartCard(m_products, QStringLiteral("topProductsCard")), 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    updateChips();
}

// Emits nothing and leaves the bars alone; a caller that sets the period from code has to call
// setSales afterwards.
void ReportCharts::setPeriod(HistoryPeriod period)
{
    m_period = period;
    updateChips();
}

// A click toggles a checkable button by itself, so clicking the active chip would uncheck it.
// Setting all chips from m_period restores it and keeps exactly the chosen one marked.
void ReportCharts::updateChips()
{
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(historyPeriods()[i] == m_period);
}

// The daily chart covers a fixed span ending today, so its sales are selected apart from the
// chosen period. The other three share one selection.
void ReportCharts::setSales(const QList<SaleTransaction> &sales, const QString &branchId, const QDateTime &now,
                            bool cashierOnly, const QString &userId)
{
    const QDate today = now.date();
    const QLocale english(QLocale::English);

    // The last 30 days, counted from their first midnight.
    const std::vector<qsizetype> month = chartSales(sales, branchId, salesPerDayStart(today), cashierOnly, userId);
    QList<BarChart::Bar> days;
    for (const DayTotal &day : salesPerDay(sales, month, today)) {
        days.append({QString::number(day.day.day()), day.total, m_money(day.total),
                     english.toString(day.day, QStringLiteral("ddd d MMM yyyy")), salesCount(day.sales)});
    }
    m_daily->setBars(std::move(days));

    // These are positions in sales, not copies, so the grouping calls below must get this same
    // list with them.
    const std::vector<qsizetype> kept =
        chartSales(sales, branchId, historyPeriodStart(m_period, now), cashierOnly, userId);
    QList<BarChart::Bar> hours;
    for (const HourTotal &hour : salesByHour(sales, kept)) {
        // The argument fills both %1 places, padded to two digits: hour 9 gives "09:00 to 09:59".
        // The short bar label stays unpadded, "9".
        hours.append({QString::number(hour.hour), hour.total, m_money(hour.total),
                      QStringLiteral("%1:00 to %1:59").arg(hour.hour, 2, 10, QLatin1Char('0')),
                      salesCount(hour.sales)});
    }
    m_hours->setBars(std::move(hours));

    QList<BarChart::Bar> methods;
    for (const MethodTotal &method : paymentMethods(sales, kept))
        methods.append({method.method, method.total, m_money(method.total), QString(), salesCount(method.sales)});
    m_methods->setBars(std::move(methods));

    QList<BarChart::Bar> products;
    for (const ProductTotal &product : topProducts(sales, kept, 10)) {
        products.append({product.name, product.revenue, m_money(product.revenue), QString(),
                         product.units == 1 ? QStringLiteral("1 unit") : QStringLiteral("%1 units").arg(product.units)});
    }
    m_products->setBars(std::move(products));
}

} // namespace ledgora
