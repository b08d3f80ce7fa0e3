#include "core/export/CsvWriter.h"
#include "core/export/ExportTables.h"

#include <QTest>

using namespace ledgora;

class tst_CsvExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void awkwardTextRoundTrips_data();
    void awkwardTextRoundTrips();
    void numbersAndDates();
    void salesRowsPerLine();
    void readerEdges();
};

void tst_CsvExport::awkwardTextRoundTrips_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written"); // the field's exact bytes in the file
    QTest::addColumn<QString>("readBack");

    QTest::newRow("plain") << "Rice 5kg" << QByteArray("Rice 5kg") << "Rice 5kg";
    QTest::newRow("empty") << "" << QByteArray() << "";
    QTest::newRow("comma") << "Rice, long grain" << QByteArray("\"Rice, long grain\"") << "Rice, long grain";
    QTest::newRow("quote") << "The \"good\" rice" << QByteArray("\"The \"\"good\"\" rice\"") << "The \"good\" rice";
    QTest::newRow("only a quote") << "\"" << QByteArray("\"\"\"\"") << "\"";
    QTest::newRow("newline") << "line one\nline two" << QByteArray("\"line one\nline two\"") << "line one\nline two";
    QTest::newRow("crlf inside") << "a\r\nb" << QByteArray("\"a\r\nb\"") << "a\r\nb";
    QTest::newRow("non-Latin") << "Ɔdɔ Ŋkwan — 面包 — Сок"
                               << QByteArray("\xC6\x86" "d\xC9\x94 \xC5\x8Akwan \xE2\x80\x94 \xE9\x9D\xA2\xE5\x8C\x85 \xE2\x80\x94 "
                                             "\xD0\xA1\xD0\xBE\xD0\xBA")
                               << "Ɔdɔ Ŋkwan — 面包 — Сок";
    QTest::newRow("cedi sign") << "₵12.50 bag" << QByteArray("\xE2\x82\xB5" "12.50 bag") << "₵12.50 bag";
    QTest::newRow("emoji") << "Soap 🧼" << QByteArray("Soap \xF0\x9F\xA7\xBC") << "Soap 🧼";
    // Anything a spreadsheet would evaluate is kept as text behind an apostrophe.
    QTest::newRow("formula =") << "=HYPERLINK(\"http://x\",\"y\")"
                               << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"")
                               << "'=HYPERLINK(\"http://x\",\"y\")";
    QTest::newRow("formula +") << "+2+3" << QByteArray("'+2+3") << "'+2+3";
    QTest::newRow("formula -") << "-2+3" << QByteArray("'-2+3") << "'-2+3";
    QTest::newRow("formula @") << "@SUM(A1)" << QByteArray("'@SUM(A1)") << "'@SUM(A1)";
    QTest::newRow("leading tab") << "\t=1" << QByteArray("'\t=1") << "'\t=1";
    QTest::newRow("leading cr") << "\r=1" << QByteArray("\"'\r=1\"") << "'\r=1";
    QTest::newRow("formula with comma") << "=1,2" << QByteArray("\"'=1,2\"") << "'=1,2";
    QTest::newRow("sign later is fine") << "A-1 = B" << QByteArray("A-1 = B") << "A-1 = B";
    QTest::newRow("leading blank") << " =1" << QByteArray(" =1") << " =1";
}

void tst_CsvExport::awkwardTextRoundTrips()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    QFETCH(QString, readBack);

    CsvWriter writer;
    writer.text(QStringLiteral("before"));
    writer.text(value);
    writer.text(QStringLiteral("after"));
    writer.endRow();
    writer.row({value});
    const QByteArray bytes = CsvWriter::utf8Bom() + writer.takeUtf8();
    // Byte for byte, as another program reads the file, not only through our own reader.
    QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF" "before,") + written + QByteArray(",after\r\n") + written
                        + QByteArray("\r\n"));

    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], (QStringList{"before", readBack, "after"}));
    QCOMPARE(rows[1], QStringList{readBack});
}

void tst_CsvExport::numbersAndDates()
{
    CsvWriter writer;
    writer.number(1250.5);
    writer.number(-12.345); // the program's own figures stay numbers, sign included
    writer.number(-0.001);  // never "-0.00"
    writer.number(1e9);     // no grouping, no exponent
    writer.integer(-3);
    writer.dateTime(QDateTime(QDate(2025, 6, 1), QTime(9, 5, 7)));
    writer.dateTime(QDateTime());
    writer.date(QDate(2025, 12, 31));
    writer.endRow();
    QCOMPARE(QString::fromUtf8(writer.takeUtf8()),
             QStringLiteral("1250.50,-12.35,0.00,1000000000.00,-3,2025-06-01 09:05:07,,2025-12-31\r\n"));
    QCOMPARE(writer.bufferedChars(), 0);

    QCOMPARE(moneyHeader(QStringLiteral("Amount"), QStringLiteral("GHS")), QStringLiteral("Amount (GHS)"));
    QCOMPARE(moneyHeader(QStringLiteral("Amount"), QString()), QStringLiteral("Amount"));
}

void tst_CsvExport::salesRowsPerLine()
{
    SaleTransaction credit;
    credit.id = QStringLiteral("s1");
    credit.cashier_name = QStringLiteral("Cleo");
    credit.payment_method = QStringLiteral("Credit");
    credit.customer_name = QStringLiteral("Walk-in");
    credit.credit_customer_name = QStringLiteral("Ada, Obi");
    credit.credit_customer_phone = QStringLiteral("+233 20");
    credit.created_at = QDateTime(QDate(2025, 6, 1), QTime(14, 0));
    credit.receipt_no = 17;
    credit.lines = {SaleLine{QStringLiteral("Rice"), 2, 5.0, 3.0}, SaleLine{QStringLiteral("=cmd"), 1, 4.0, 1.5}};
    credit.lines[0].id = QStringLiteral("i-rice");
    // One rice came back: the sale stays 14, 5 returned, 9 net.
    SaleReturnRecord back;
    back.lines = {SaleReturnLine{QStringLiteral("i-rice"), QStringLiteral("Rice"), 1, 5.0, 3.0, true}};
    credit.returns = {back};
    SaleTransaction empty;
    empty.id = QStringLiteral("s2");
    empty.payment_method = QStringLiteral("Cash");
    empty.customer_name = QStringLiteral("Kofi");
    empty.created_at = QDateTime(QDate(2025, 6, 2), QTime(8, 0));
    // Cash handed over for it: the amount and the change; the credit sale leaves both empty.
    empty.cash_received = 5.0;
    SaleTransaction skipped = empty;
    skipped.id = QStringLiteral("s3");

    // Positions pick and order the sales.
    const CsvExport table = salesExport({credit, skipped, empty}, {2, 0}, QStringLiteral("GHS"), QStringLiteral("x.csv"));
    QCOMPARE(table.itemCount, 2);
    CsvWriter writer;
    writer.row(table.header);
    for (qsizetype i = 0; i < table.itemCount; ++i)
        table.writeItem(i, writer);
    QCOMPARE(QString::fromUtf8(writer.takeUtf8()),
             QStringLiteral("Sale ID,Receipt No.,Date,Cashier,Payment method,Customer,Customer phone,Product,Quantity,"
                            "Returned quantity,Unit price (GHS),Unit cost (GHS),Line total (GHS),Sale total (GHS),"
                            "Returned (GHS),Net total (GHS),Cash received (GHS),Change (GHS)\r\n"
                            "s2,,2025-06-02 08:00:00,,Cash,Kofi,,,,,,,,0.00,0.00,0.00,5.00,5.00\r\n"
                            "s1,17,2025-06-01 14:00:00,Cleo,Credit,\"Ada, Obi\",'+233 20,Rice,2,1,5.00,3.00,10.00,14.00,"
                            "5.00,9.00,,\r\n"
                            "s1,17,2025-06-01 14:00:00,Cleo,Credit,\"Ada, Obi\",'+233 20,'=cmd,1,0,4.00,1.50,4.00,14.00,"
                            "5.00,9.00,,\r\n"));
}

void tst_CsvExport::readerEdges()
{
    QCOMPARE(parseCsv(u"a,b\nc,d"), (QList<QStringList>{{"a", "b"}, {"c", "d"}}));
    QCOMPARE(parseCsv(u"\uFEFFa,\r\n"), (QList<QStringList>{{"a", ""}}));
    QCOMPARE(parseCsv(u"\"\"\r\n"), (QList<QStringList>{{""}}));
    QCOMPARE(parseCsv(u""), QList<QStringList>());
}

QTEST_GUILESS_MAIN(tst_CsvExport)
#include "tst_csv_export.moc"
