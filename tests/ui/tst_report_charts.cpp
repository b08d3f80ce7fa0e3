// The Reports charts against a fixture whose figures are known: the 30-day series (days without
// sales at 0, a sale just after local midnight on the new day, one just before it on the old
// day, the first and the excluded day at the window's edge), sales by hour, payment methods and
// top products for the chosen period, a cashier's own sales only, and the tooltip of a bar. The
// test runs in a time zone three hours east of UTC so that local and UTC days differ.

#include "SalesTestContext.h"

#include "core/models/Clock.h"
#include "core/models/SalesSeries.h"
#include "features/reports/ReportCharts.h"
#include "features/reports/ReportsSection.h"
#include "ui/widgets/BarChart.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

// Monday 18 March 2024, 15:00 local time (UTC+3).
const QDateTime now(QDate(2024, 3, 18), QTime(15, 0));

SaleTransaction sale(const QString &id, const QDateTime &when, QList<SaleLine> lines,
                     const QString &method = QStringLiteral("Cash"), const QString &cashier = QStringLiteral("u-cashier"),
                     const QString &branch = QStringLiteral("b1"))
{
    SaleTransaction s;
    s.id = id;
    s.branch_id = branch;
    s.cashier_id = cashier;
    s.cashier_name = QStringLiteral("Cleo");
    s.payment_method = method;
    s.created_at = when;
    s.lines = std::move(lines);
    return s;
}

QDateTime utc(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute), Qt::UTC);
}

QDateTime local(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute));
}

QList<double> values(const BarChart *chart)
{
    QList<double> result;
    for (const BarChart::Bar &bar : chart->bars())
        result << bar.value;
    return result;
}

QStringList labels(const BarChart *chart)
{
    QStringList result;
    for (const BarChart::Bar &bar : chart->bars())
        result << bar.label;
    return result;
}

} // namespace

class tst_ReportCharts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void ownerSeries();
    void periodsAndCashier();
    void tooltipsAndEmptyCharts();

private:
    std::unique_ptr<SalesTestContext> m_context;
};

void tst_ReportCharts::init()
{
    QCOMPARE(now.offsetFromUtc(), 3 * 3600); // the zone the fixture is written for
    Clock::setInstance(std::make_unique<FixedClock>(now));
    m_context = std::make_unique<SalesTestContext>();
    const SaleLine rice{QStringLiteral("Rice"), 2, 5.0, 3.0};   // 10
    const SaleLine salt{QStringLiteral("Salt"), 1, 4.0, 1.5};   // 4
    const SaleLine oil{QStringLiteral("Oil"), 1, 20.0, 12.0};   // 20
    m_context->appStore.till().sales = {
        sale("after-midnight", utc(3, 17, 21, 30), {rice}),                   // local 18 Mar 00:30
        sale("before-midnight", utc(3, 17, 20, 59), {salt, SaleLine{QStringLiteral("Salt"), 0, 4.0, 1.5}}), // 17 Mar 23:59
        sale("first-day", local(2, 18, 0, 0), {oil}, QStringLiteral("Credit")),  // the window's first moment
        sale("too-old", local(2, 17, 23, 59), {oil}),
        sale("other-branch", local(3, 18, 9, 0), {oil}, QStringLiteral("Cash"), QStringLiteral("u-cashier"),
             QStringLiteral("b2")),
        sale("card", local(3, 18, 9, 15), {rice, salt}, QStringLiteral("Card")), // 14
        sale("manager", local(3, 18, 10, 0), {oil}, QStringLiteral("Cash"), QStringLiteral("u-manager")),
        sale("early-march", local(3, 2, 14, 45), {oil, oil}, QStringLiteral(" cash ")), // 40
    };
}

void tst_ReportCharts::cleanup()
{
    m_context.reset();
    Clock::setInstance(nullptr);
}

void tst_ReportCharts::ownerSeries()
{
    m_context->appStore.session().current_user->role = UserRole::owner;
    auto *reports = new ReportsSection(*m_context);
    m_context->host(reports);
    ReportCharts *charts = reports->charts();
    QCOMPARE(charts->period(), HistoryPeriod::Monthly);

    // The daily report above is unchanged: today's sales and total.
    QCOMPARE(reports->dailyTotal(), 10.0 + 14.0 + 20.0);

    // 30 days, 18 Feb to 18 Mar, oldest first; days without sales are 0.
    const QList<double> days = values(charts->dailyChart());
    QCOMPARE(days.size(), 30);
    QList<double> expected(30, 0.0);
    expected[0] = 20.0;                   // 18 Feb 00:00
    expected[13] = 40.0;                  // 2 Mar
    expected[28] = 4.0;                   // 17 Mar 23:59 local (20:59 UTC)
    expected[29] = 10.0 + 14.0 + 20.0;    // 18 Mar, with 00:30 local (21:30 UTC the day before)
    QCOMPARE(days, expected);
    QCOMPARE(labels(charts->dailyChart()).first(), QStringLiteral("18"));
    QCOMPARE(labels(charts->dailyChart()).last(), QStringLiteral("18"));
    QCOMPARE(charts->dailyChart()->bars()[29].detail, QStringLiteral("Mon 18 Mar 2024"));
    QCOMPARE(charts->dailyChart()->bars()[29].extra, QStringLiteral("3 sales"));

    // This month: hours in local time.
    QList<double> hours(24, 0.0);
    hours[0] = 10.0;
    hours[9] = 14.0;
    hours[10] = 20.0;
    hours[14] = 40.0;
    hours[23] = 4.0;
    QCOMPARE(values(charts->hourChart()), hours);

    // Methods whatever their case (" cash " is Cash), blanks trimmed, largest first.
    QCOMPARE(labels(charts->methodsChart()), (QStringList{"Cash", "Card"}));
    QCOMPARE(values(charts->methodsChart()), (QList<double>{10.0 + 20.0 + 40.0 + 4.0, 14.0}));
    QCOMPARE(charts->methodsChart()->bars()[0].extra, QStringLiteral("4 sales"));

    // Products by revenue over the month's lines.
    QCOMPARE(labels(charts->productsChart()), (QStringList{"Oil", "Rice", "Salt"}));
    QCOMPARE(values(charts->productsChart()), (QList<double>{60.0, 20.0, 8.0}));
    QCOMPARE(charts->productsChart()->bars()[0].extra, QStringLiteral("3 units"));
    QCOMPARE(charts->productsChart()->bars()[0].valueText, QStringLiteral("₦60"));
}

void tst_ReportCharts::periodsAndCashier()
{
    auto *reports = new ReportsSection(*m_context); // signed in as the cashier
    m_context->host(reports);
    ReportCharts *charts = reports->charts();

    // Only the cashier's own sales, in the report and in the charts.
    QCOMPARE(reports->dailyTotal(), 24.0);
    QCOMPARE(values(charts->dailyChart())[29], 24.0);
    QCOMPARE(values(charts->dailyChart())[0], 20.0);

    auto *today = charts->findChild<QPushButton *>(QStringLiteral("dailyChartChipButton"));
    QVERIFY(today);
    today->click();
    QCOMPARE(charts->period(), HistoryPeriod::Daily);
    QVERIFY(today->isChecked());
    QCOMPARE(labels(charts->methodsChart()), (QStringList{"Card", "Cash"}));
    QCOMPARE(values(charts->methodsChart()), (QList<double>{14.0, 10.0}));
    QCOMPARE(labels(charts->productsChart()), (QStringList{"Rice", "Salt"}));
    QCOMPARE(values(charts->productsChart()), (QList<double>{20.0, 4.0}));
    // The 30-day chart does not follow the period.
    QCOMPARE(values(charts->dailyChart())[0], 20.0);

    // This year reaches back past the 30 days: the sale of 17 Feb counts.
    charts->findChild<QPushButton *>(QStringLiteral("yearlyChartChipButton"))->click();
    QCOMPARE(values(charts->productsChart()), (QList<double>{80.0, 20.0, 8.0}));

    // Ten products at most, highest revenue first, ties by name.
    QList<SaleLine> many;
    for (int i = 0; i < 12; ++i)
        many.append(SaleLine{QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), 1, double(i % 6), 0.0});
    m_context->appStore.till().sales.append(sale("many", local(3, 18, 11, 0), many));
    reports->refresh();
    const QStringList top = labels(charts->productsChart());
    QCOMPARE(top.size(), 10);
    QCOMPARE(top.mid(0, 3), (QStringList{"Oil", "Rice", "Salt"}));
    QCOMPARE(top.mid(3), (QStringList{"P05", "P11", "P04", "P10", "P03", "P09", "P02"}));
}

void tst_ReportCharts::tooltipsAndEmptyCharts()
{
    m_context->appStore.session().current_user->role = UserRole::owner;
    auto *reports = new ReportsSection(*m_context);
    m_context->host(reports);
    m_context->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_context->window));
    BarChart *daily = reports->charts()->dailyChart();
    daily->resize(600, 240);

    const QPointF onToday = daily->barRect(29).center();
    QCOMPARE(daily->barAt(onToday), 29);
    QCOMPARE(daily->toolTipAt(onToday), QStringLiteral("Mon 18 Mar 2024\n₦44\n3 sales"));
    // A day without sales still answers over its slot.
    const QPointF quietDay(daily->barRect(5).center().x(), daily->barRect(29).center().y());
    QCOMPARE(daily->toolTipAt(quietDay), QStringLiteral("Fri 23 Feb 2024\n₦0\n0 sales"));
    QCOMPARE(daily->toolTipAt(QPointF(1, 1)), QString());
    QVERIFY(daily->accessibleDescription().contains(QStringLiteral("Mon 18 Mar 2024: ₦44")));

    // No sales at all: every series is there, at 0, and the rankings are empty.
    m_context->appStore.till().sales.clear();
    reports->refresh();
    QCOMPARE(values(reports->charts()->dailyChart()), QList<double>(30, 0.0));
    QCOMPARE(values(reports->charts()->hourChart()), QList<double>(24, 0.0));
    QVERIFY(reports->charts()->productsChart()->bars().isEmpty());
    QVERIFY(reports->charts()->methodsChart()->bars().isEmpty());
    QVERIFY(!reports->charts()->grab().isNull()); // paints without bars
}

int main(int argc, char **argv)
{
    // A fixed zone three hours east of UTC without daylight saving, set before anything reads it.
    qputenv("TZ", "EAT-3");
    QApplication app(argc, argv);
    tst_ReportCharts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_charts.moc"
