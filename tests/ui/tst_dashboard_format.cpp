/*
 * Checks how the dashboard writes money, dates and times, and how it reads typed numbers, as
 * static functions without shared state. Qt Test runs money, number and integer once for each row
 * their _data method adds, so a new case is a new row. Writing and reading follow different rules:
 * money takes its decimals from the value, while the readers turn text they cannot accept into 0
 * instead of reporting an error.
 */
#include "features/dashboard/blocks/DashboardFormat.h"

#include <QTest>

using namespace ledgora;

class tst_DashboardFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void money_data();
    void money();
    void number_data();
    void number();
    void integer_data();
    void integer();
    void dateAndTime();
};

void tst_DashboardFormat::money_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("expected");
    const QString naira = QStringLiteral("₦");
    QTest::newRow("millions grouped") << 1234567.0 << naira << QStringLiteral("₦1,234,567");
    QTest::newRow("fraction gets two decimals") << 1234.5 << naira << QStringLiteral("₦1,234.50");
    QTest::newRow("negative whole") << -50.0 << naira << QStringLiteral("-₦50");
    QTest::newRow("zero") << 0.0 << naira << QStringLiteral("₦0");
    // The value is tested for being whole before it is rounded. 2.999 is not whole, so it gets two
    // decimals and rounds to 3.00, not to a bare 3.
    QTest::newRow("just below a whole number") << 2.999 << naira << QStringLiteral("₦3.00");
    QTest::newRow("half") << 0.5 << naira << QStringLiteral("₦0.50");
    QTest::newRow("no currency, no symbol") << 1500.0 << QString() << QStringLiteral("1,500");
    QTest::newRow("negative fraction grouped") << -1234567.891 << naira
                                               << QStringLiteral("-₦1,234,567.89");
    QTest::newRow("a loss in a multi-letter currency") << -31879.0 << QStringLiteral("KSh")
                                                       << QStringLiteral("-KSh31,879");
    QTest::newRow("three digits stay ungrouped") << 999.0 << naira << QStringLiteral("₦999");
    // Negative zero equals zero but keeps its sign bit, which must not show up as a minus.
    QTest::newRow("negative zero is zero") << -0.0 << naira << QStringLiteral("₦0");
    QTest::newRow("multi-letter symbol") << 12000.25 << QStringLiteral("د.إ")
                                         << QStringLiteral("د.إ12,000.25");
}

void tst_DashboardFormat::money()
{
    QFETCH(double, value);
    QFETCH(QString, symbol);
    QFETCH(QString, expected);
    QCOMPARE(DashboardFormat::money(value, symbol), expected);
}

void tst_DashboardFormat::number_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("grouped by the money field") << "1,234,567.50" << 1234567.5;
    QTest::newRow("blanks dropped") << " 12 345.5 " << 12345.5;
    QTest::newRow("sign and exponent") << "-1.5e3" << -1500.0;
    QTest::newRow("leading point") << ".25" << 0.25;
    QTest::newRow("trailing point") << "12." << 12.0;
    QTest::newRow("empty") << "" << 0.0;
    // Text has to be a number from end to end; the leading 12 is not kept.
    QTest::newRow("letters") << "12abc" << 0.0;
    QTest::newRow("two points") << "1.2.3" << 0.0;
    // C's strtod would accept this word and the two inputs after it. Here they must give 0, so
    // that no NaN or infinity gets into a sum.
    QTest::newRow("not a number word") << "NaN" << 0.0;
    QTest::newRow("infinity word") << "Infinity" << 0.0;
    QTest::newRow("hexadecimal") << "0x10" << 0.0;
}

void tst_DashboardFormat::number()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(DashboardFormat::number(text), expected);
}

void tst_DashboardFormat::integer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("grouped") << "1,000" << 1000;
    QTest::newRow("signs") << "-7" << -7;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("blanks") << " 1 2 " << 12;
    // Not cut down to 3: a decimal point makes the whole text unreadable as an integer.
    QTest::newRow("decimal point") << "3.0" << 0;
    QTest::newRow("letters") << "ten" << 0;
    QTest::newRow("empty") << "" << 0;
    // Twenty nines do not fit even in 64 bits; the result is 0, neither wrapped round nor held at
    // the largest int.
    QTest::newRow("out of range") << "99999999999999999999" << 0;
}

void tst_DashboardFormat::integer()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(DashboardFormat::integer(text), expected);
}

void tst_DashboardFormat::dateAndTime()
{
    // The 59 seconds are dropped and not rounded up, so the time stays 09:05.
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 59));
    QCOMPARE(DashboardFormat::date(t), QStringLiteral("2024-03-07"));
    QCOMPARE(DashboardFormat::time(t), QStringLiteral("09:05"));
    QCOMPARE(DashboardFormat::dateTime(t), QStringLiteral("2024-03-07 09:05"));
    const QDateTime evening(QDate(2023, 12, 31), QTime(23, 59));
    QCOMPARE(DashboardFormat::dateTime(evening), QStringLiteral("2023-12-31 23:59"));
}

QTEST_MAIN(tst_DashboardFormat)
#include "tst_dashboard_format.moc"
