// Which sales and returns a shift counts on the till, and the cash its drawer should hold: a table
// of cases around the shift's edges (its user, branch, time window, the backend's filing) and the
// payment and refund methods.

#include "core/store/shifts/ShiftFigures.h"

#include <QTest>

using namespace ledgora;

namespace {

// Both edges are UTC, while the builders below store local times, so the cases hold in any time
// zone only when instants are compared, not clock readings.
const QDateTime opened(QDate(2025, 6, 2), QTime(8, 0), Qt::UTC);
const QDateTime closed(QDate(2025, 6, 2), QTime(17, 0), Qt::UTC);

// An open shift differs in one thing: closed_at stays unset. User, branch, float and moves are the
// same in each row.
TillShift shift(bool open)
{
    TillShift s;
    s.id = QStringLiteral("shift");
    s.user_id = QStringLiteral("me");
    s.branch_id = QStringLiteral("b1");
    s.opening_float = 500;
    s.opened_at = opened;
    if (!open)
        s.closed_at = closed;
    // Both amounts are positive; the "in" or "out" text decides the sign, which is why the 15 is
    // taken off.
    s.moves = {TillCashMove{QStringLiteral("m1"), s.id, QStringLiteral("in"), 40, QStringLiteral("Change"), false, opened, true, {}},
               TillCashMove{QStringLiteral("m2"), s.id, QStringLiteral("out"), 15, QStringLiteral("Porter"), true, opened, true, {}}};
    return s;
}

SaleTransaction sale(const QString &method, double total, const QDateTime &at, const QString &cashier = QStringLiteral("me"),
                     const QString &branch = QStringLiteral("b1"), const QString &shiftId = QString())
{
    SaleTransaction s;
    // Ids can repeat within a row: four sales of 100 in cash all become "Cash100". No case may
    // rely on ids telling sales apart.
    s.id = method + QString::number(total);
    s.cashier_id = cashier;
    s.branch_id = branch;
    s.payment_method = method;
    s.created_at = at.toLocalTime();
    s.shift_id = shiftId;
    // The sale gets its amount from this single line, one unit at the full total.
    s.lines = {SaleLine{QStringLiteral("Tea"), 1, total, total / 2, QStringLiteral("line")}};
    return s;
}

// Both amount fields get the same value, so the cases don't show which of them is taken off the
// drawer.
SaleReturnRecord back(double refund, const QString &method, const QDateTime &at, const QString &by = QStringLiteral("me"))
{
    SaleReturnRecord r;
    r.id = QStringLiteral("r") + QString::number(refund);
    r.amount = refund;
    r.refund_amount = refund;
    r.refund_method = method;
    r.created_at = at.toLocalTime();
    r.returned_by = by;
    return r;
}

} // namespace

class tst_ShiftFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expectedCash_data();
    void expectedCash();
};

void tst_ShiftFigures::expectedCash_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QList<SaleTransaction>>("sales");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("saleCount");

    const QDateTime noon = opened.addSecs(4 * 3600);
    // Float 500, pay-in 40, pay-out 15: 525 before any sale.
    QTest::newRow("no sales") << false << QList<SaleTransaction>{} << 525.0 << 0;
    // Every method counts as a sale, hence 4, but only the cash one reaches the drawer: 525 + 100
    // = 625.
    QTest::newRow("cash counts, card, transfer and credit do not")
        << false
        << QList<SaleTransaction>{sale(QStringLiteral("Cash"), 100, noon), sale(QStringLiteral("Card / POS"), 70, noon),
                                  sale(QStringLiteral("Bank Transfer"), 60, noon), sale(QStringLiteral("credit"), 50, noon)}
        << 625.0 << 4;
    // Each sale breaks exactly one condition, so a lost check shows up as 100 too much.
    QTest::newRow("another cashier, another branch, before and after the shift")
        << false
        << QList<SaleTransaction>{sale(QStringLiteral("Cash"), 100, noon, QStringLiteral("other")),
                                  sale(QStringLiteral("Cash"), 100, noon, QStringLiteral("me"), QStringLiteral("b2")),
                                  sale(QStringLiteral("Cash"), 100, opened.addSecs(-1)),
                                  sale(QStringLiteral("Cash"), 100, closed.addSecs(1))}
        << 525.0 << 0;
    // Both limits are inclusive: 525 + 10 + 20 = 555.
    QTest::newRow("the edges of the shift count")
        << false << QList<SaleTransaction>{sale(QStringLiteral("Cash"), 10, opened), sale(QStringLiteral("Cash"), 20, closed)}
        << 555.0 << 2;
    // The sale is at 18:00, an hour past the end of a closed shift, and still before the "now" of
    // 19:00.
    QTest::newRow("an open shift counts up to now")
        << true << QList<SaleTransaction>{sale(QStringLiteral("Cash"), 10, closed.addSecs(3600))} << 535.0 << 1;
    // The first sale is a minute late but filed under this shift, so it counts; the second is at
    // noon but filed under another, so it doesn't.
    QTest::newRow("the backend's filing wins over the time")
        << false
        << QList<SaleTransaction>{sale(QStringLiteral("Cash"), 100, closed.addSecs(60), QStringLiteral("me"), QStringLiteral("b1"),
                                       QStringLiteral("shift")),
                                  sale(QStringLiteral("Cash"), 100, noon, QStringLiteral("me"), QStringLiteral("b1"),
                                       QStringLiteral("earlier shift"))}
        << 625.0 << 1;

    SaleTransaction returned = sale(QStringLiteral("Cash"), 100, opened.addSecs(-3600)); // sold before the shift
    // Only the 30 leaves the drawer: 525 - 30 = 495. The sale itself is too early to count, yet
    // its returns must still be looked at.
    returned.returns = {back(30, QStringLiteral("Cash"), noon), back(20, QStringLiteral("Bank Transfer"), noon),
                        back(5, QStringLiteral("Cash"), noon, QStringLiteral("manager"))};
    QTest::newRow("a return refunded in cash by the shift's user comes out of its drawer")
        << false << QList<SaleTransaction>{returned} << 495.0 << 0;
}

void tst_ShiftFigures::expectedCash()
{
    QFETCH(bool, open);
    QFETCH(QList<SaleTransaction>, sales);
    QFETCH(double, expected);
    QFETCH(int, saleCount);
    // "Now" is passed in as 19:00, so the open shift doesn't depend on the real clock.
    const ShiftFigures f = shiftFigures(shift(open), sales, closed.addSecs(7200));
    QCOMPARE(f.expected_cash, expected);
    QCOMPARE(f.sale_count, saleCount);
    // The parts must add up to the total, as in the return case: 500 + 0 - 30 + 40 - 15 = 495.
    QCOMPARE(f.opening_float + f.cash_sales - f.cash_refunds + f.pay_ins - f.pay_outs, f.expected_cash);
}

QTEST_GUILESS_MAIN(tst_ShiftFigures)
#include "tst_shift_figures.moc"
