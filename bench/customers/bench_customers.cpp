// Customers and credit on a large branch: 2,000 customers and 50,000 sales, a fifth of them on
// credit with repayments.
//
//   index            the figures' index made after a store change (what every section then reads),
//                    and its customer tables, made on the first question about a customer
//   scan per draw    what the matching rules cost when each customer scans every sale instead
//                    (measured for some customers, scaled to all): the cost the index removes
//   Customers        the section made, filled and painted once (first appearance, right after a
//                    store change, so the index is made inside it), and a rebuild after a change
//   Credit           the same, active debts; then the switch to the paid history
//   customer detail  a customer's row opened until it is laid out and painted, for the customers
//                    with the most sales
//
// Run: build-dir/bench/customers/bench_customers   (QT_QPA_PLATFORM=offscreen is set when absent)

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/credit/CreditSection.h"
#include "features/customers/CustomerRows.h"
#include "features/customers/CustomersSection.h"
#include "features/dashboard/blocks/ExpandableRowsView.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace ledgora;

namespace {

constexpr int customerCount = 2000;
constexpr int saleCount = 50000;
constexpr int runs = 7;

class BenchContext : public DashboardContext
{
public:
    BenchContext()
        : client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("bench"),
                 std::make_unique<MemorySessionStorage>())
        , appStore(client)
    {
        window.resize(1280, 800);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    AppStore &store() const override { return const_cast<AppStore &>(appStore); }
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    QWidget *page() override { return &window; }
    bool isShown() const override { return true; }
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::owner); }
    QString homeSection() const override { return DashboardSections::overview; }
    QString currentSection() const override { return current; }
    void goToSection(const QString &name) override { current = name; }
    void showSectionDirectly(const QString &name) override { current = name; }
    DashboardSection *section(const QString &) override { return nullptr; }
    void showMessage(const QString &) override {}
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    BackendClient client;
    AppStore appStore;
    AppNavigator screens;
    QWidget window;
    QString current = DashboardSections::customers;
};

// A phone as people write it: the same digits with or without country code signs, spaces,
// brackets and hyphens.
QString phoneOf(int customer, int form)
{
    const QString digits = QStringLiteral("80%1").arg(customer, 8, 10, QLatin1Char('0'));
    switch (form % 4) {
    case 0:
        return QStringLiteral("+234 ") + digits.left(3) + QLatin1Char(' ') + digits.mid(3, 3) + QLatin1Char(' ') + digits.mid(6);
    case 1:
        return QStringLiteral("234") + digits;
    case 2:
        return QStringLiteral("(234) ") + digits.left(3) + QLatin1Char('-') + digits.mid(3);
    default:
        return QStringLiteral("+234-") + digits;
    }
}

void fill(AppStore &store)
{
    store.business().business_id = QStringLiteral("biz");
    store.business().currency = CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")};
    store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}};
    store.business().active_branch_id = QStringLiteral("b1");
    store.session().current_user = SessionUser{QStringLiteral("u1"), QStringLiteral("Owner"), UserRole::owner, QString()};

    // Customers: four in five with a phone; the rest are known by name only.
    QList<PersonRecord> &customers = store.customers().customers;
    for (int c = 0; c < customerCount; ++c) {
        PersonRecord p;
        p.id = QStringLiteral("20000000-0000-4000-8000-%1").arg(c, 12, 10, QLatin1Char('0'));
        p.branch_id = QStringLiteral("b1");
        p.name = QStringLiteral("Customer %1").arg(c);
        p.phone = c % 5 == 4 ? QString() : phoneOf(c, c);
        customers.append(p);
    }

    // 50,000 sales over 400 days, oldest first. A third name nobody; the others name a customer
    // by its id (with the phone), by a phone written another way, or by name alone.
    const QDateTime now = QDateTime::currentDateTime();
    QRandomGenerator random(7);
    QList<SaleTransaction> &sales = store.till().sales;
    QList<CreditPaymentRecord> payments;
    for (int i = 0; i < saleCount; ++i) {
        SaleTransaction s;
        s.id = QStringLiteral("10000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        s.branch_id = QStringLiteral("b1");
        s.cashier_id = QStringLiteral("u1");
        s.cashier_name = QStringLiteral("Owner");
        const bool credit = i % 5 == 0;
        s.payment_method = credit ? QStringLiteral("Credit") : QStringLiteral("Cash");
        s.created_at = now.addSecs(-qint64(saleCount - i) * 400 * 86400 / saleCount);
        const int lines = 1 + int(random.bounded(3));
        for (int l = 0; l < lines; ++l) {
            const int product = int(random.bounded(3000));
            s.lines.append(SaleLine{QStringLiteral("Product %1").arg(product), 1 + int(random.bounded(4)),
                                    150.0 + product % 70, 100.0 + product % 50});
        }
        if (credit || random.bounded(3) != 0) {
            // A few regulars buy far more often than the others.
            const int c = random.bounded(4) == 0 ? int(random.bounded(40)) : int(random.bounded(customerCount));
            const PersonRecord &who = customers.at(c);
            const int how = int(random.bounded(3));
            const QString phone = who.phone.isEmpty() ? QString() : phoneOf(c, i);
            if (how == 0)
                s.customer_id = who.id;
            if (how != 2 || who.phone.isEmpty()) {
                s.customer_name = who.name;
                s.customer_phone = phone;
            }
            if (credit) {
                s.credit_customer_name = who.name;
                s.credit_customer_phone = phone;
            }
        }
        sales.append(s);
        if (credit) {
            // Half are repaid in one to three parts, some in full.
            const int parts = int(random.bounded(4));
            const double total = s.total();
            for (int p = 0; p < parts; ++p) {
                CreditPaymentRecord r;
                r.sale_id = s.id;
                r.amount = total / 3; // three parts pay it off, give or take a rounding
                r.payment_method = QStringLiteral("Cash");
                r.received_by_name = QStringLiteral("Owner");
                r.created_at = s.created_at.addDays(p + 1);
                payments.append(r);
            }
        }
    }
    std::reverse(payments.begin(), payments.end()); // newest first, as the store keeps them
    store.customers().credit_payments = payments;
}

// Wall time and the CPU time of this thread: on a machine shared with other work the wall time
// includes waiting for a core, the CPU time does not.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Samples
{
public:
    void start()
    {
        m_cpuStart = threadCpuNs();
        m_wall.start();
    }
    void stop()
    {
        m_walls.push_back(m_wall.nsecsElapsed());
        m_cpus.push_back(threadCpuNs() - m_cpuStart);
    }
    // "median 12.3 ms (max 15.0), CPU 11.9 ms"
    QByteArray text() const
    {
        return QByteArray("median ") + ms(median(m_walls)) + " ms (max " + ms(*std::max_element(m_walls.begin(), m_walls.end()))
               + "), CPU " + ms(median(m_cpus)) + " ms";
    }

private:
    static qint64 median(std::vector<qint64> ns)
    {
        std::sort(ns.begin(), ns.end());
        return ns[ns.size() / 2];
    }
    static QByteArray ms(qint64 ns) { return QByteArray::number(ns / 1e6, 'f', 1); }

    QElapsedTimer m_wall;
    qint64 m_cpuStart = 0;
    std::vector<qint64> m_walls;
    std::vector<qint64> m_cpus;
};

// A section made, shown and painted once, right after a store change; then rebuilt after one.
template<typename Section>
Section *measureSection(BenchContext &context, const char *label)
{
    Samples firsts;
    Section *section = nullptr;
    for (int run = 0; run < runs; ++run) {
        delete section;
        context.appStore.notifyListeners(); // the index is dropped and made inside the timing
        firsts.start();
        section = new Section(context);
        context.window.layout()->addWidget(section);
        section->show();
        context.window.grab(); // lays out and paints once, as the first frame does
        firsts.stop();
    }
    QObject::connect(&context.appStore, &AppStore::changed, section, [section] { section->refresh(); });
    Samples rebuilds;
    for (int run = 0; run < runs; ++run) {
        rebuilds.start();
        context.appStore.notifyListeners();
        context.window.grab();
        rebuilds.stop();
    }
    std::printf("%-30s first appearance %s\n%-30s rebuild after a change %s\n", label, firsts.text().constData(), "",
                rebuilds.text().constData());
    return section;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyDark(&app);

    BenchContext context;
    fill(context.appStore);
    context.window.show();
    QCoreApplication::processEvents();
    AppStore &store = context.appStore;
    int creditSales = 0;
    for (const SaleTransaction &s : store.till().sales)
        creditSales += isCreditSale(s) ? 1 : 0;
    std::printf("branch: %d customers, %d sales (%d on credit), %lld repayments\n", customerCount, saleCount,
                creditSales, qlonglong(store.customers().credit_payments.size()));

    // --- the index ---
    Samples builds;
    Samples tables;
    for (int run = 0; run < runs; ++run) {
        store.notifyListeners();
        builds.start();
        const CustomerSalesIndex &index = store.customers().salesIndex();
        builds.stop();
        tables.start();
        index.customerRanks(store.customers().customers.first());
        tables.stop();
    }
    std::printf("%-30s %s\n", "index after a store change", builds.text().constData());
    std::printf("%-30s %s\n", "+ customer tables (Customers)", tables.text().constData());

    // --- the same rules by scanning every sale for each customer ---
    constexpr int sampled = 50;
    QElapsedTimer timer;
    timer.start();
    qint64 matched = 0;
    for (int c = 0; c < sampled; ++c) {
        const PersonRecord &customer = store.customers().customers.at(c * (customerCount / sampled));
        for (const SaleTransaction &s : store.till().sales)
            matched += saleBelongsToCustomer(s, customer) ? 1 : 0;
    }
    const double scanMs = timer.nsecsElapsed() / 1e6;
    std::printf("%-30s %6.1f ms for %d customers: %.0f ms for all %d on every draw (%lld matches)\n",
                "scan per draw (no index)", scanMs, sampled, scanMs * customerCount / sampled, customerCount,
                qlonglong(matched));

    // --- Customers ---
    CustomersSection *customers = measureSection<CustomersSection>(context, "Customers");
    {
        // The customers with the most sales, opened one at a time.
        const CustomerSalesIndex &index = store.customers().salesIndex();
        std::vector<std::pair<int, QString>> busiest;
        for (const PersonRecord &p : store.customers().customers)
            busiest.emplace_back(int(index.customerRanks(p).size()), p.id);
        std::sort(busiest.begin(), busiest.end(), std::greater<>());
        ExpandableRowsView *view = customers->view();
        Samples opens;
        for (int i = 0; i < 15; ++i) {
            const int row = view->rowOf(busiest[size_t(i)].second);
            view->scrollTo(view->model()->index(row, 0));
            context.window.grab();
            opens.start();
            view->toggleRow(row);
            QCoreApplication::processEvents(); // the delayed layout of the opened row
            context.window.grab();
            opens.stop();
            view->toggleRow(row);
            QCoreApplication::processEvents();
        }
        std::printf("%-30s %s, for customers with %d to %d sales\n", "customer detail opened", opens.text().constData(),
                    busiest[14].first, busiest[0].first);
    }
    delete customers;

    // --- Credit ---
    context.current = DashboardSections::credit;
    CreditSection *credit = measureSection<CreditSection>(context, "Credit (active debts)");
    Samples switches;
    for (int run = 0; run < runs; ++run) {
        switches.start();
        credit->setShowPaidCredit(run % 2 == 0);
        context.window.grab();
        switches.stop();
    }
    std::printf("%-30s %s; %d active, %d paid\n", "Credit switch of view", switches.text().constData(),
                credit->overview().openCount(), int(credit->overview().paid.size()));
    delete credit;
    return 0;
}
