/*
 * Tests the selection logic of the sales screens: which sales the history and the report show,
 * which product a scanned code finds, which product cards match typed text, and how the cart
 * respects stock. The small builders make sales and products with defaults for what a test does
 * not care about. The sale filters return positions in the list they were given rather than
 * copies, so the tests translate them back to ids before comparing. The current time is passed in
 * as an argument, which keeps the period tests independent of the real date.
 */
#include "core/models/Records.h"
#include "core/models/SalesCart.h"
#include "core/models/SalesFilters.h"

#include <QTest>

using namespace ledgora;

namespace {

// Builds a local time, so the day boundaries in these tests are local midnights.
QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// The defaults place a sale in branch b1 with cashier u1. It has no lines, as the filters tested
// here go by branch, time and cashier.
SaleTransaction sale(QString id, QDateTime when, QString branch = QStringLiteral("b1"),
                     QString cashier = QStringLiteral("u1"))
{
    SaleTransaction s;
    s.id = std::move(id);
    s.branch_id = std::move(branch);
    s.cashier_id = std::move(cashier);
    s.created_at = std::move(when);
    return s;
}

Product product(QString id, QString barcode, QString sku, int stock = 5,
                QString branch = QStringLiteral("b1"))
{
    Product p;
    p.id = std::move(id);
    p.branch_id = std::move(branch);
    // Reads p.id and not the parameter, which has been moved from two lines above.
    p.name = QStringLiteral("Product ") + p.id;
    p.barcode = std::move(barcode);
    p.sku = std::move(sku);
    p.quantity = stock;
    return p;
}

// Turns positions into ids so that a failure names the sales. The positions are only meaningful
// for the very list that was given to the filter.
QStringList idsAt(const QList<SaleTransaction> &sales, const std::vector<qsizetype> &positions)
{
    QStringList ids;
    for (qsizetype i : positions)
        ids << sales[i].id;
    return ids;
}

} // namespace

class tst_SalesFilters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void historyFilter_data();
    void historyFilter();
    void historyKeepsListOrderAndBranch();
    void reportFilter_data();
    void reportFilter();
    void saleFigures_data();
    void saleFigures();
    void barcodeMatch_data();
    void barcodeMatch();
    // Reuses the rows of the linear search, so a case added there is checked against the index as
    // well.
    void barcodeIndexAgrees_data() { barcodeMatch_data(); }
    void barcodeIndexAgrees();
    void cardFilter_data();
    void cardFilter();
    void cartRules();
    void cartTexts_data();
    void cartTexts();
};

void tst_SalesFilters::historyFilter_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<QDate>("chosenDay");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("saleTime");
    QTest::addColumn<bool>("shown");

    const QDateTime monday = at(2024, 3, 18, 15, 0); // a Monday, 15:00
    QTest::newRow("daily: today at midnight") << "Daily" << QDate() << monday << at(2024, 3, 18, 0, 0) << true;
    QTest::newRow("daily: yesterday 23:59") << "Daily" << QDate() << monday << at(2024, 3, 17, 23, 59) << false;
    // The period has only a lower bound: a sale dated two days after now is still shown.
    QTest::newRow("daily: later than now stays") << "Daily" << QDate() << monday << at(2024, 3, 20, 9, 0) << true;
    // Weekly is a sliding seven days counted to the minute, not a calendar week. From Monday 18
    // March 15:00 it begins on 11 March 15:00: 15:30 is in, 15:00 exactly is in, 14:30 is out.
    QTest::newRow("weekly: previous Monday 15:30") << "Weekly" << QDate() << monday << at(2024, 3, 11, 15, 30) << true;
    QTest::newRow("weekly: previous Monday 15:00") << "Weekly" << QDate() << monday << at(2024, 3, 11, 15, 0) << true;
    QTest::newRow("weekly: previous Monday 14:30") << "Weekly" << QDate() << monday << at(2024, 3, 11, 14, 30) << false;
    // Monthly begins on the first of the month, not one month back. Going back a month from 31
    // March would land on 29 February 12:00 and wrongly let in the sale at 23:59 that day.
    const QDateTime lastOfMarch = at(2024, 3, 31, 12, 0);
    QTest::newRow("monthly: 1 March 00:00") << "Monthly" << QDate() << lastOfMarch << at(2024, 3, 1, 0, 0) << true;
    QTest::newRow("monthly: 29 February 23:59") << "Monthly" << QDate() << lastOfMarch << at(2024, 2, 29, 23, 59) << false;
    QTest::newRow("yearly: 1 January 00:00") << "Yearly" << QDate() << lastOfMarch << at(2024, 1, 1, 0, 0) << true;
    QTest::newRow("yearly: new year's eve before") << "Yearly" << QDate() << lastOfMarch << at(2023, 12, 31, 23, 59) << false;
    // This sale is only 16 hours old and would pass as weekly; being hidden shows that the unknown
    // name fell back to the calendar day.
    QTest::newRow("unknown period reads as daily") << "Hourly" << QDate() << monday << at(2024, 3, 17, 23, 0) << false;
    // A chosen day replaces the period, whatever it is.
    const QDate day(2023, 6, 10);
    // A chosen day has both ends: 00:00 belongs to it and the next 00:00 does not. Unlike the
    // periods, it therefore also leaves out later sales.
    QTest::newRow("chosen day: 00:00") << "Yearly" << day << monday << at(2023, 6, 10, 0, 0) << true;
    QTest::newRow("chosen day: 23:59") << "Daily" << day << monday << at(2023, 6, 10, 23, 59) << true;
    QTest::newRow("chosen day: next 00:00") << "Daily" << day << monday << at(2023, 6, 11, 0, 0) << false;
    QTest::newRow("chosen day: today not shown") << "Daily" << day << monday << at(2024, 3, 18, 10, 0) << false;
}

void tst_SalesFilters::historyFilter()
{
    QFETCH(QString, period);
    QFETCH(QDate, chosenDay);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, saleTime);
    QFETCH(bool, shown);

    const QList<SaleTransaction> sales{sale(QStringLiteral("s"), saleTime)};
    // The rows use an invalid QDate for "no day chosen"; it is turned into an empty optional here,
    // which makes the filter use the period.
    const auto kept = filterHistorySales(sales, QStringLiteral("b1"), historyPeriodFromName(period),
                                         chosenDay.isValid() ? std::optional(chosenDay) : std::nullopt,
                                         now);
    // There is a single sale in the list, so one kept position means shown and none means hidden.
    QCOMPARE(kept.size() == 1, shown);
}

void tst_SalesFilters::historyKeepsListOrderAndBranch()
{
    const QDateTime now = at(2024, 3, 18, 15, 0);
    // List order is the backend's order, not time order; the filter must not sort.
    const QList<SaleTransaction> sales{
        sale(QStringLiteral("late"), at(2024, 3, 18, 14, 0)),
        sale(QStringLiteral("other-branch"), at(2024, 3, 18, 10, 0), QStringLiteral("b2")),
        sale(QStringLiteral("early"), at(2024, 3, 18, 8, 0)),
        sale(QStringLiteral("old"), at(2024, 3, 1, 8, 0)),
    };
    QCOMPARE(idsAt(sales, filterHistorySales(sales, QStringLiteral("b1"), HistoryPeriod::Daily, {}, now)),
             (QStringList{QStringLiteral("late"), QStringLiteral("early")}));
    QCOMPARE(idsAt(sales, filterHistorySales(sales, QStringLiteral("b2"), HistoryPeriod::Yearly, {}, now)),
             QStringList{QStringLiteral("other-branch")});
    // An empty branch id matches no sale; it does not stand for all branches.
    QVERIFY(filterHistorySales(sales, QString(), HistoryPeriod::Yearly, {}, now).empty());
}

void tst_SalesFilters::reportFilter_data()
{
    QTest::addColumn<bool>("cashierOnly");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("cashier sees own sales of today") << true << QStringList{"mine-1", "mine-2"};
    QTest::newRow("manager sees every sale of today") << false << QStringList{"mine-1", "theirs", "mine-2"};
}

void tst_SalesFilters::reportFilter()
{
    QFETCH(bool, cashierOnly);
    QFETCH(QStringList, expected);

    // Half an hour past midnight separates "today" from "the last 24 hours": the sale at 23:59 is
    // 31 minutes old but belongs to yesterday and must go. The one at 23:59 today lies ahead of
    // now and stays.
    const QDateTime now = at(2024, 3, 18, 0, 30);
    const QList<SaleTransaction> sales{
        sale(QStringLiteral("mine-1"), at(2024, 3, 18, 0, 5)),
        sale(QStringLiteral("theirs"), at(2024, 3, 18, 0, 10), QStringLiteral("b1"), QStringLiteral("u2")),
        sale(QStringLiteral("yesterday"), at(2024, 3, 17, 23, 59)),
        sale(QStringLiteral("other-branch"), at(2024, 3, 18, 0, 10), QStringLiteral("b2")),
        sale(QStringLiteral("mine-2"), at(2024, 3, 18, 23, 59)),
    };
    // The cashier id is passed in both rows but only counts when cashierOnly is true; otherwise
    // the sale of u2 is kept too. Kept sales stay in list order.
    QCOMPARE(idsAt(sales, filterReportSales(sales, QStringLiteral("b1"), now, cashierOnly, QStringLiteral("u1"))),
             expected);
}

void tst_SalesFilters::saleFigures_data()
{
    QTest::addColumn<QList<SaleLine>>("lines");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("cost");
    QTest::addColumn<double>("profit");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("itemsText");

    // Total is 2 x 5 + 1 x 4 = 14 and cost 2 x 3 + 1 x 1.5 = 7.5, which leaves 6.5. The text
    // counts the 3 units, not the 2 lines.
    QTest::newRow("two lines") << QList<SaleLine>{{"A", 2, 5.0, 3.0}, {"B", 1, 4.0, 1.5}}
                               << 14.0 << 7.5 << 6.5 << 3 << "3 items";
    QTest::newRow("one unit") << QList<SaleLine>{{"A", 1, 5.0, 3.0}} << 5.0 << 3.0 << 2.0 << 1 << "1 item";
    QTest::newRow("two units") << QList<SaleLine>{{"A", 2, 5.0, 3.0}} << 10.0 << 6.0 << 4.0 << 2 << "2 items";
    QTest::newRow("no lines") << QList<SaleLine>{} << 0.0 << 0.0 << 0.0 << 0 << "0 items";
}

void tst_SalesFilters::saleFigures()
{
    QFETCH(QList<SaleLine>, lines);
    SaleTransaction s;
    s.lines = lines;
    // QTEST compares with the named column of the current row directly, so these columns need no
    // QFETCH.
    QTEST(s.total(), "total");
    QTEST(s.totalCost(), "cost");
    QTEST(s.profit(), "profit");
    QTEST(s.itemCount(), "items");
    QTEST(itemCountText(s.itemCount()), "itemsText");
}

void tst_SalesFilters::barcodeMatch_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expectedId"); // empty: no match

    QTest::newRow("barcode") << "5012345678900" << "p2";
    // Blanks are ignored on both sides: the scanned code and the stored barcode of p3 each carry
    // their own.
    QTest::newRow("spaces around the code and the stored value") << "  4006381333931 " << "p3";
    QTest::newRow("sku in any letter case") << "abc-1" << "p1";
    // List order decides, not the kind of field: p1b holds the code as its sku and stands before
    // p4, which holds it as its barcode.
    QTest::newRow("earlier sku beats later barcode") << "SHARED" << "p1b";
    QTest::newRow("containment is not a match") << "50123" << "";
    QTest::newRow("other branch is never found") << "9999" << "";
    // A blank code must find nothing, although the list ends with a product whose barcode and sku
    // are both empty.
    QTest::newRow("blank code") << "   " << "";
}

namespace {

// The order matters to the rows above. The product of branch b2 comes first, so positions in the
// whole list differ from positions within b1 and a mix-up of the two would pick a wrong product.
QList<Product> codeProducts()
{
    return {
        product(QStringLiteral("elsewhere"), QStringLiteral("9999"), QString(), 5, QStringLiteral("b2")),
        product(QStringLiteral("p1"), QStringLiteral("111"), QStringLiteral("ABC-1")),
        product(QStringLiteral("p1b"), QStringLiteral("222"), QStringLiteral("shared")),
        product(QStringLiteral("p2"), QStringLiteral("5012345678900"), QStringLiteral("X")),
        product(QStringLiteral("p3"), QStringLiteral(" 4006381333931  "), QString()),
        product(QStringLiteral("p4"), QStringLiteral("Shared"), QString()),
        product(QStringLiteral("blank"), QString(), QString()),
    };
}

} // namespace

void tst_SalesFilters::barcodeMatch()
{
    QFETCH(QString, code);
    QFETCH(QString, expectedId);
    const QList<Product> products = codeProducts();
    const qsizetype index = findProductIndexByCode(products, QStringLiteral("b1"), code);
    // A negative index means no match. It maps to a null QString, which compares equal to the
    // empty text in the rows.
    QCOMPARE(index >= 0 ? products[index].id : QString(), expectedId);
}

// The till answers scans from an index; it must pick exactly what the linear search picks.
void tst_SalesFilters::barcodeIndexAgrees()
{
    QFETCH(QString, code);
    QFETCH(QString, expectedId);
    const QList<Product> products = codeProducts();
    const ProductCodeIndex index(products, QStringLiteral("b1"));
    QVERIFY(index.isFor(products, QStringLiteral("b1")));
    // The index is tied to the branch it was built for. After a change of branch isFor() answers
    // false and a new index is needed, since find() takes the code alone.
    QVERIFY(!index.isFor(products, QStringLiteral("b2")));
    const qsizetype position = index.find(code);
    QCOMPARE(position >= 0 ? products[position].id : QString(), expectedId);
}

void tst_SalesFilters::cardFilter_data()
{
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<bool>("shown");
    // Blanks around the typed text are dropped, so a field of blanks alone filters nothing out.
    QTest::newRow("empty shows all") << "   " << true;
    // Cards match on any part of a field, ILK within Milk, whereas the scan search above insists
    // on the whole code.
    QTest::newRow("name inside a word, other case") << "ILK" << true;
    QTest::newRow("sku part") << " mk-0 " << true;
    QTest::newRow("barcode part") << "4567" << true;
    QTest::newRow("no field holds it") << "bread" << false;
}

void tst_SalesFilters::cardFilter()
{
    QFETCH(QString, fieldText);
    QFETCH(bool, shown);
    Product p = product(QStringLiteral("p"), QStringLiteral("1234567"), QStringLiteral("MK-01"));
    p.name = QStringLiteral("Fresh Milk");
    QCOMPARE(productMatchesQuery(p, salesQuery(fieldText)), shown);
}

void tst_SalesFilters::cartRules()
{
    // The last argument is the stock: 3, 1 and 0 units, the ceilings that the cart has to keep.
    const Product a = product(QStringLiteral("a"), {}, {}, 3);
    const Product b = product(QStringLiteral("b"), {}, {}, 1);
    const Product none = product(QStringLiteral("none"), {}, {}, 0);

    SalesCart cart;
    QCOMPARE(cart.add(none), SalesCart::AddResult::OutOfStock);
    QVERIFY(cart.isEmpty());

    // Never beyond stock: the fourth unit of a product with 3 in stock changes nothing.
    QCOMPARE(cart.add(a), SalesCart::AddResult::Added);
    QCOMPARE(cart.add(b), SalesCart::AddResult::Added);
    // Adding a product that is already in the cart raises its quantity instead of making a second
    // entry.
    QCOMPARE(cart.add(a), SalesCart::AddResult::Added);
    QCOMPARE(cart.add(a), SalesCart::AddResult::Added);
    QCOMPARE(cart.add(a), SalesCart::AddResult::AtLimit);
    QCOMPARE(cart.quantityOf(QStringLiteral("a")), 3);
    // Counts units over both entries, 3 of a and 1 of b. The refused fourth unit has left no
    // trace.
    QCOMPARE(cart.itemCount(), 4);

    // Minus at 1 removes the entry; adding again puts it last.
    cart.removeOne(QStringLiteral("a"));
    QCOMPARE(cart.quantityOf(QStringLiteral("a")), 2);
    cart.removeOne(QStringLiteral("a"));
    cart.removeOne(QStringLiteral("a"));
    QVERIFY(!cart.contains(QStringLiteral("a")));
    QCOMPARE(cart.add(a), SalesCart::AddResult::Added);
    // The cart was filled with a first, but a had dropped out and so comes back behind b.
    const QList<SalesCart::Entry> expected{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 1}};
    QCOMPARE(cart.entries(), expected);

    // Removing a product that is not in the cart is harmless: entries and their order stay as they
    // were.
    cart.removeOne(QStringLiteral("unknown"));
    QCOMPARE(cart.entries(), expected);
    cart.clear();
    QVERIFY(cart.isEmpty());
    QCOMPARE(cart.itemCount(), 0);
}

void tst_SalesFilters::cartTexts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    // Zero has a sentence of its own, and only one takes the singular.
    QTest::newRow("empty") << 0 << "No products selected";
    QTest::newRow("one") << 1 << "1 item selected";
    QTest::newRow("three") << 3 << "3 items selected";
}

void tst_SalesFilters::cartTexts()
{
    QFETCH(int, count);
    QTEST(cartSummaryText(count), "text");
}

QTEST_GUILESS_MAIN(tst_SalesFilters)
#include "tst_sales_filters.moc"
