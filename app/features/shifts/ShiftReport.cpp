/*
 * Turns one shift into the text lines of its report: an X report while it is open, a Z report once
 * it is closed. shiftReport() works out the figures from the till's sales, then appends the
 * heading, sales, returns, cash and closing count in printing order. Money is formatted by the
 * function the caller passes in, which keeps this code independent of the dashboard context.
 */
#include "features/shifts/ShiftReport.h"

#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardFormat.h"

#include <cmath>

namespace ledgora {

namespace {

// Line width in characters, shared by the rules and by row().
constexpr int width = 40;

QString row(const QString &name, const QString &value)
{
    // Pads so that the value ends at the right edge: "Sales" and "12" take 7 characters, leaving
    // 33 spaces. If both are too long for the line, one space remains and the line runs over.
    const int gap = std::max(1, width - int(name.size()) - int(value.size()));
    return name + QString(gap, QLatin1Char(' ')) + value;
}

QString signedText(const MoneyText &money, double value)
{
    // Same rule as signedMoney() in the close dialog, so dialog and report agree on what counts as
    // no difference.
    if (std::abs(value) <= ShiftStore::noteThreshold)
        return money(0.0);
    return (value > 0 ? QStringLiteral("+") : QStringLiteral("-")) + money(std::abs(value));
}

} // namespace

ShiftReport shiftReport(const AppStore &store, const TillShift &shift, const MoneyText &money, const QDateTime &now)
{
    // A closed shift is measured up to its closing time and not up to now, so printing it again
    // later uses the same end.
    const ShiftFigures f = shiftFigures(shift, store.till().sales, shift.isOpen() ? now : shift.closed_at);
    ShiftReport report;
    report.title = shift.isOpen() ? QStringLiteral("X report") : QStringLiteral("Z report");
    QStringList &out = report.lines;
    const QString rule(width, QLatin1Char('-'));
    out << report.title.toUpper() + (shift.isOpen() ? QStringLiteral(" (shift open)") : QStringLiteral(" (shift closed)"));
    out << store.business().business_name;
    // The line is left out when the branch is no longer found.
    if (const BranchRecord *branch = store.business().branchById(shift.branch_id))
        out << branch->name;
    out << rule;
    out << row(QStringLiteral("Cashier"), shift.user_name);
    out << row(QStringLiteral("Opened"), DashboardFormat::dateTime(shift.opened_at.toLocalTime()));
    out << (shift.isOpen() ? row(QStringLiteral("Printed"), DashboardFormat::dateTime(now.toLocalTime()))
                           : row(QStringLiteral("Closed"), DashboardFormat::dateTime(shift.closed_at.toLocalTime())));
    // Without a receipt number there is no range to print.
    if (f.first_receipt_no > 0)
        out << row(QStringLiteral("Receipts"), QStringLiteral("No. %1 to No. %2").arg(f.first_receipt_no).arg(f.last_receipt_no));
    out << row(QStringLiteral("Sales"), QString::number(f.sale_count));
    if (f.waiting_sales > 0)
        out << row(QStringLiteral("Not yet sent"), QString::number(f.waiting_sales));
    out << rule;
    out << QStringLiteral("Sales by payment method");
    out << row(QStringLiteral("  Cash"), money(f.cash_sales));
    out << row(QStringLiteral("  Bank Transfer"), money(f.transfer_sales));
    out << row(QStringLiteral("  Card / POS"), money(f.card_sales));
    out << row(QStringLiteral("  Credit"), money(f.credit_sales));
    out << row(QStringLiteral("  Total"), money(f.totalSales()));
    out << row(QStringLiteral("Returns"), QString::number(f.return_count));
    out << row(QStringLiteral("  Refunded in cash"), money(f.cash_refunds));
    out << row(QStringLiteral("  Refunded otherwise"), money(f.other_refunds));
    out << rule;
    out << QStringLiteral("Cash");
    out << row(QStringLiteral("  Opening float"), money(f.opening_float));
    out << row(QStringLiteral("  + Cash sales"), money(f.cash_sales));
    out << row(QStringLiteral("  - Cash refunds"), money(f.cash_refunds));
    out << row(QStringLiteral("  + Pay-ins"), money(f.pay_ins));
    out << row(QStringLiteral("  - Pay-outs"), money(f.pay_outs));
    // "in " is padded to the length of "out" so the amounts start in the same column. The cut at
    // 120 applies to the whole line, which limits a long reason but may still exceed the report
    // width.
    for (const TillCashMove &move : shift.moves) {
        out << QStringLiteral("    %1 %2 %3 %4")
                   .arg(DashboardFormat::time(move.moved_at.toLocalTime()),
                        move.kind == QStringLiteral("in") ? QStringLiteral("in ") : QStringLiteral("out"),
                        money(move.amount), move.reason)
                   .left(120);
    }
    // After closing, the figure stored with the shift is used instead of the one just calculated,
    // so the difference below rests on what the till expected at closing.
    const double tillExpected = shift.isOpen() ? f.expected_cash : shift.till_expected_cash;
    out << row(QStringLiteral("Expected cash"), money(tillExpected));
    if (shift.backend_expected_cash) {
        out << row(QStringLiteral("Expected (backend)"), money(*shift.backend_expected_cash));
        if (std::abs(*shift.backend_expected_cash - tillExpected) > ShiftStore::noteThreshold)
            out << QStringLiteral("The backend counted sales or moves this till did not: its figure holds.");
    } else if (!shift.isOpen() && !shift.close_sent) {
        out << QStringLiteral("Not yet confirmed by the backend.");
    }
    if (!shift.isOpen()) {
        out << row(QStringLiteral("Counted cash"), money(shift.counted_cash));
        // Counted minus expected. With 950 counted, 1,000 expected by the till and 980 by the
        // backend, the differences are -50 and, if the two expectations are further apart than the
        // threshold, -30 on a second line.
        out << row(QStringLiteral("Difference"), signedText(money, shift.counted_cash - tillExpected));
        if (shift.backend_expected_cash
            && std::abs(*shift.backend_expected_cash - tillExpected) > ShiftStore::noteThreshold)
            out << row(QStringLiteral("Difference (backend)"),
                       signedText(money, shift.counted_cash - *shift.backend_expected_cash));
        if (!shift.note.isEmpty())
            out << QStringLiteral("Note: ") + shift.note;
    }
    return report;
}

} // namespace ledgora
