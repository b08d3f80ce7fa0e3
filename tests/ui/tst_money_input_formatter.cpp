#include "ui/widgets/MoneyInputFormatter.h"

#include <QLineEdit>
#include <QTest>

using ledgora::MoneyInputFormatter;

class tst_MoneyInputFormatter : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void typingIntoField_data();
    void typingIntoField();
    void editInTheMiddleMovesCursorToEnd();
    void programmaticTextIsLeftAsSet();
};

void tst_MoneyInputFormatter::format_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");
    // The worked examples of the money input rule.
    QTest::newRow("decimals cut to two") << "1234.567" << "1,234.56";
    QTest::newRow("stray comma regrouped") << "1,000,0" << "10,000";
    QTest::newRow("leading point gets a zero") << ".5" << "0.5";
    QTest::newRow("lone point") << "." << "0.";
    QTest::newRow("trailing point kept") << "12." << "12.";
    QTest::newRow("second point dropped") << "1.2.3" << "1.23";
    QTest::newRow("minus sign dropped") << "-5" << "5";
    QTest::newRow("letters only") << "abc" << "";
    QTest::newRow("empty") << "" << "";
    // Commas and blanks are never decimal separators.
    QTest::newRow("pasted with blank and comma") << "12 345,67" << "1,234,567";
    QTest::newRow("leading zeros go") << "007" << "7";
    QTest::newRow("zeros collapse to one") << "000" << "0";
    QTest::newRow("single zero stays") << "0" << "0";
    QTest::newRow("zeros before point") << "00.50" << "0.50";
    QTest::newRow("three digits ungrouped") << "123" << "123";
    QTest::newRow("seven digits") << "1234567" << "1,234,567";
    QTest::newRow("currency symbol and letters") << "₦1,2a3" << "123";
    QTest::newRow("other digit scripts ignored") << "١٢3" << "3";
}

void tst_MoneyInputFormatter::format()
{
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QCOMPARE(MoneyInputFormatter::format(input), shown);
    // Formatting what is shown changes nothing.
    QCOMPARE(MoneyInputFormatter::format(shown), shown);
}

void tst_MoneyInputFormatter::typingIntoField_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::newRow("grouped while typing") << "1234567.891" << "1,234,567.89";
    QTest::newRow("second point never appears") << "12..5.6" << "12.56";
    QTest::newRow("leading zero removed") << "05" << "5";
    QTest::newRow("letters ignored") << "1a2b3c4" << "1,234";
}

void tst_MoneyInputFormatter::typingIntoField()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QLineEdit field;
    MoneyInputFormatter::attach(&field);
    QTest::keyClicks(&field, keys);
    QCOMPARE(field.text(), shown);
    QCOMPARE(field.cursorPosition(), int(shown.size()));
    QVERIFY(!field.hasSelectedText());
}

void tst_MoneyInputFormatter::editInTheMiddleMovesCursorToEnd()
{
    QLineEdit field;
    MoneyInputFormatter::attach(&field);
    QTest::keyClicks(&field, "1234");
    QCOMPARE(field.text(), QStringLiteral("1,234"));
    field.setCursorPosition(1); // between "1" and ","
    QTest::keyClicks(&field, "9");
    QCOMPARE(field.text(), QStringLiteral("19,234"));
    QCOMPARE(field.cursorPosition(), 6);

    field.setCursorPosition(2);
    QTest::keyClick(&field, Qt::Key_Backspace); // removes the "9"
    QCOMPARE(field.text(), QStringLiteral("1,234"));
    QCOMPARE(field.cursorPosition(), 5);
}

void tst_MoneyInputFormatter::programmaticTextIsLeftAsSet()
{
    QLineEdit field;
    MoneyInputFormatter::attach(&field);
    field.setText(QStringLiteral("1234.5"));
    QCOMPARE(field.text(), QStringLiteral("1234.5"));
    QTest::keyClicks(&field, "0");
    QCOMPARE(field.text(), QStringLiteral("1,234.50"));
    QVERIFY(field.inputMethodHints().testFlag(Qt::ImhFormattedNumbersOnly));
}

QTEST_MAIN(tst_MoneyInputFormatter)
#include "tst_money_input_formatter.moc"
