/*
 * Tests the functions that turn JSON rows into records: first the single-value readers for text,
 * numbers and timestamps, then the product, sale and employee builders. Two things are fixed for
 * the whole run before the first test, the process time zone and the application clock, because
 * reading a timestamp depends on both. A time without a zone is taken as local, and unreadable
 * text becomes the clock's current time. Expected instants are written in UTC, so a wrong
 * conversion shows up as a shifted hour.
 */
#include "core/models/Clock.h"
#include "core/models/RowDecoding.h"

#include <QJsonArray>
#include <QTest>

#include <climits>
#include <ctime>

using namespace ledgora;

namespace {

// Instants written in UTC, compared as instants whatever the local zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// Qt Test calls initTestCase() before the first test and cleanupTestCase() after the last, also
// when a single test is selected, so the timestamp tests can rely on the zone and clock set there.
class tst_RowDecoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void texts();
    void numbers_data();
    void numbers();
    void timestamps_data();
    void timestamps();
    void unreadableTimestampsAreNow();
    void productTakesSupplierNameFromLookup();
    void saleDefaultsAndLines();
    void employeeWithoutProfile();

private:
    // The instant the fixed clock reports. It differs from the instants expected in the timestamp
    // rows, so a fallback to now cannot pass for a successful read.
    const QDateTime m_now = utc(2025, 3, 4, 5, 6, 7);
};

void tst_RowDecoding::initTestCase()
{
    // A zone away from UTC, so that the conversion to local time shows.
    qputenv("TZ", "Africa/Lagos");
    // Makes the C library take up the changed TZ variable. This has to happen before the
    // toLocalTime() call below, which needs the new zone: 05:06:07 UTC becomes 06:06:07 in Lagos.
    tzset();
    Clock::setInstance(std::make_unique<FixedClock>(m_now.toLocalTime()));
}

void tst_RowDecoding::cleanupTestCase()
{
    Clock::setInstance(nullptr);
}

void tst_RowDecoding::texts()
{
    const QJsonValue null(QJsonValue::Null);
    // Looking up an absent key gives an Undefined value, which is a different JSON type from Null.
    // The readers have to treat both alike, so each case is checked twice.
    const QJsonValue missing = QJsonObject().value(QStringLiteral("x"));

    QCOMPARE(asId(QJsonValue(QStringLiteral("a1"))), QStringLiteral("a1"));
    QCOMPARE(asId(QJsonValue(42)), QStringLiteral("42"));
    // An id that is null or absent turns into the literal text "null", whereas asText() below
    // gives an empty string for the same input. Code that tests an id for emptiness will therefore
    // not notice a null column.
    QCOMPARE(asId(null), QStringLiteral("null"));
    QCOMPARE(asId(missing), QStringLiteral("null"));

    QCOMPARE(asText(null), QString());
    QCOMPARE(asText(missing), QString());
    QCOMPARE(asText(QJsonValue(12.5)), QStringLiteral("12.5"));
    QCOMPARE(asText(QJsonValue(true)), QStringLiteral("true"));

    QCOMPARE(asTextOr(null, QStringLiteral("Cash")), QStringLiteral("Cash"));
    QCOMPARE(asTextOr(missing, QStringLiteral("Cash")), QStringLiteral("Cash"));
    // Only null or a missing key brings in the default; an empty string is a value and is kept.
    QCOMPARE(asTextOr(QJsonValue(QString()), QStringLiteral("Cash")), QString());

    QVERIFY(!asOptionalText(null));
    QVERIFY(!asOptionalText(missing));
    // An empty string gives an engaged optional holding empty text, not an empty optional.
    QCOMPARE(asOptionalText(QJsonValue(QString())), std::optional<QString>(QString()));
    QCOMPARE(asOptionalText(QJsonValue(QStringLiteral("/pics/a.png"))),
             std::optional<QString>(QStringLiteral("/pics/a.png")));
}

void tst_RowDecoding::numbers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<int>("asInt");

    QTest::newRow("integer") << QJsonValue(15) << 15.0 << 15;
    QTest::newRow("fraction truncates") << QJsonValue(12.9) << 12.9 << 12;
    QTest::newRow("negative truncates towards zero") << QJsonValue(-12.9) << -12.9 << -12;
    QTest::newRow("whole text") << QJsonValue(QStringLiteral("15")) << 15.0 << 15;
    QTest::newRow("text with blanks") << QJsonValue(QStringLiteral("  15 ")) << 15.0 << 15;
    // The text is read as 1500.75 by asDouble() but as 0 by asInt(): integer text with a fraction
    // is rejected whole, while the JSON number 12.9 above is cut to 12.
    QTest::newRow("decimal text") << QJsonValue(QStringLiteral(" 1500.75")) << 1500.75 << 0;
    QTest::newRow("negative text") << QJsonValue(QStringLiteral("-3")) << -3.0 << -3;
    QTest::newRow("word") << QJsonValue(QStringLiteral("abc")) << 0.0 << 0;
    QTest::newRow("empty text") << QJsonValue(QString()) << 0.0 << 0;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0.0 << 0;
    // Booleans do not count as numbers, so true gives 0 and not 1.
    QTest::newRow("boolean") << QJsonValue(true) << 0.0 << 0;
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << 0.0 << 0;
    // 1e12 does not fit an int; the result stops at INT_MAX instead of wrapping or turning to 0.
    QTest::newRow("huge number saturates") << QJsonValue(1e12) << 1e12 << INT_MAX;
}

void tst_RowDecoding::numbers()
{
    QFETCH(QJsonValue, value);
    QFETCH(double, asDouble);
    QFETCH(int, asInt);
    // QFETCH declares local variables named asDouble and asInt, which hide the functions, so the
    // calls need the namespace.
    QCOMPARE(ledgora::asDouble(value), asDouble);
    QCOMPARE(ledgora::asInt(value), asInt);
}

void tst_RowDecoding::timestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("instant");

    QTest::newRow("Z") << "2024-05-01T10:00:00Z" << utc(2024, 5, 1, 10, 0);
    // Six fraction digits are reduced to whole milliseconds, .123456 becoming 123, and the offset
    // may be hours alone.
    QTest::newRow("database form") << "2024-05-01 10:00:00.123456+00" << utc(2024, 5, 1, 10, 0, 0, 123);
    QTest::newRow("offset with colon") << "2024-05-01T10:00:00+02:00" << utc(2024, 5, 1, 8, 0);
    // A negative offset is added to reach UTC: 10:00 + 5:30 = 15:30. The colon in the offset is
    // optional.
    QTest::newRow("negative offset") << "2024-05-01T10:00:00-0530" << utc(2024, 5, 1, 15, 30);
    // The digits are a decimal fraction, not a count of milliseconds: .5 is 500 ms, and ,05
    // further down is 50 ms.
    QTest::newRow("short fraction") << "2024-05-01T10:00:00.5Z" << utc(2024, 5, 1, 10, 0, 0, 500);
    // No zone: the time is local already (Lagos is UTC+1).
    QTest::newRow("no zone is local") << "2024-05-01T10:00:00" << utc(2024, 5, 1, 9, 0);
    QTest::newRow("blank separator, no seconds") << "2024-05-01 10:00" << utc(2024, 5, 1, 9, 0);
    // The backend's own form is read without the full pattern; these are its neighbours.
    QTest::newRow("backend form") << "2026-09-16T03:21:37.854374+00:00" << utc(2026, 9, 16, 3, 21, 37, 854);
    QTest::newRow("two-digit fraction") << "2024-05-01T10:00:00,05Z" << utc(2024, 5, 1, 10, 0, 0, 50);
    QTest::newRow("no seconds, offset") << "2024-05-01T10:00+01" << utc(2024, 5, 1, 9, 0);
    QTest::newRow("blank before zone, small letters") << "2024-05-01t10:00:00 z" << utc(2024, 5, 1, 10, 0);
    QTest::newRow("blanks around") << "  2024-05-01 10:00:00 -01:30 " << utc(2024, 5, 1, 11, 30);
    // Midnight on 1 May in Lagos is 23:00 UTC on the day before, so the expected date differs from
    // the written one.
    QTest::newRow("date only is local midnight") << "2024-05-01" << utc(2024, 4, 30, 23, 0);
    QTest::newRow("compact form") << "20240501T100000Z" << utc(2024, 5, 1, 10, 0);
    QTest::newRow("signed long year") << "+002024-05-01T10:00:00Z" << utc(2024, 5, 1, 10, 0);
}

void tst_RowDecoding::timestamps()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, instant);
    const QDateTime read = asTimestamp(QJsonValue(text));
    QCOMPARE(read, instant);
    // Comparing two QDateTime values looks only at the instant, so the check above would also pass
    // for a UTC result. This one makes sure the value comes back in local time.
    QCOMPARE(read.timeSpec(), Qt::LocalTime);
    QCOMPARE(asOptionalTimestamp(QJsonValue(text)), std::optional<QDateTime>(instant));
}

void tst_RowDecoding::unreadableTimestampsAreNow()
{
    // Near misses that must not be half read: impossible dates and hours, an offset minute with
    // one digit or of 60, a one-digit second, a fraction point without digits, two blanks before
    // the zone and letters after it. A bare number is not taken as an epoch time either.
    for (const QJsonValue &value : {QJsonValue(QStringLiteral("yesterday")),
                                    QJsonValue(QStringLiteral("2024-02-30T10:00:00Z")),
                                    QJsonValue(QStringLiteral("2024-05-01T25:00:00Z")),
                                    QJsonValue(QStringLiteral("2024-05-01T10:00:00+05:3")),
                                    QJsonValue(QStringLiteral("2024-05-01T10:00:00+05:60")),
                                    QJsonValue(QStringLiteral("2024-05-01T10:00:5Z")),
                                    QJsonValue(QStringLiteral("2024-05-01T10:00:00.Z")),
                                    QJsonValue(QStringLiteral("2024-05-01T10:00:00  Z")),
                                    QJsonValue(QStringLiteral("2024-05-01T10:00:00Zulu")),
                                    QJsonValue(QString()),
                                    QJsonValue(12345),
                                    QJsonValue(QJsonValue::Null)}) {
        QCOMPARE(asTimestamp(value), m_now);
    }
    // Only here do the two readers part: null gives an empty optional, but unreadable text still
    // gives the current time. An engaged optional is thus no proof that the column held a valid
    // timestamp.
    QVERIFY(!asOptionalTimestamp(QJsonValue(QJsonValue::Null)));
    QCOMPARE(asOptionalTimestamp(QJsonValue(QStringLiteral("garbage"))), std::optional<QDateTime>(m_now));
}

void tst_RowDecoding::productTakesSupplierNameFromLookup()
{
    const QHash<QString, QString> suppliers{{QStringLiteral("s1"), QStringLiteral("Dangote")}};
    // Numeric columns may come as JSON numbers or as text; the row mixes both, with cost_price and
    // quantity as text.
    const QJsonObject row{{"id", "p1"},
                          {"branch_id", "b1"},
                          {"supplier_id", "s1"},
                          {"name", "Rice"},
                          {"sku", QJsonValue::Null},
                          {"barcode", "123"},
                          {"cost_price", "1000.50"},
                          {"selling_price", 1500},
                          {"quantity", "7"},
                          {"photo_url", QJsonValue::Null}};
    const Product product = productFromRow(row, suppliers);
    QCOMPARE(product.id, QStringLiteral("p1"));
    QCOMPARE(product.sku, QString());
    QCOMPARE(product.cost_price, 1000.5);
    QCOMPARE(product.selling_price, 1500.0);
    QCOMPARE(product.quantity, 7);
    // The row holds only supplier_id; the name comes from the id-to-name hash passed alongside.
    QCOMPARE(product.supplier_name, QStringLiteral("Dangote"));
    QVERIFY(!product.photo_url);

    QJsonObject orphan = row;
    orphan.insert(QStringLiteral("supplier_id"), QStringLiteral("gone"));
    // An id that the hash lacks leaves the name empty and still yields a product.
    QCOMPARE(productFromRow(orphan, suppliers).supplier_name, QString());
    orphan.insert(QStringLiteral("supplier_id"), QJsonValue::Null);
    // Follows the asId() rule: a null supplier_id is stored as the text "null", which finds no
    // entry in the hash.
    QCOMPARE(productFromRow(orphan, suppliers).supplier_id, QStringLiteral("null"));
    QCOMPARE(productFromRow(orphan, suppliers).supplier_name, QString());
}

void tst_RowDecoding::saleDefaultsAndLines()
{
    const QJsonObject row{{"id", "s1"},
                          {"branch_id", "b1"},
                          {"cashier_id", "u1"},
                          {"payment_method", QJsonValue::Null},
                          {"customer_id", QJsonValue::Null},
                          {"created_at", "2024-05-01T10:00:00Z"}};
    const SaleLine line = saleLineFromRow(
        QJsonObject{{"product_name", "Rice"}, {"quantity", 2}, {"unit_price", "1500"}, {"unit_cost", 1000}});
    // The lines are handed in separately, as the sale row does not contain them. The total is
    // worked out from them: 2 x 1500 = 3000, with the unit price read from text.
    const SaleTransaction sale = saleFromRow(row, {line});
    // A null payment method reads as Cash, while the null customer_id and the absent cashier_name
    // become empty strings.
    QCOMPARE(sale.payment_method, QStringLiteral("Cash"));
    QCOMPARE(sale.customer_id, QString());
    QCOMPARE(sale.cashier_name, QString());
    QCOMPARE(sale.created_at, utc(2024, 5, 1, 10, 0));
    QCOMPARE(sale.lines.size(), 1);
    QCOMPARE(sale.total(), 3000.0);

    QJsonObject credit = row;
    credit.insert(QStringLiteral("payment_method"), QStringLiteral("Credit"));
    QCOMPARE(saleFromRow(credit, {}).payment_method, QStringLiteral("Credit"));
    QCOMPARE(saleFromRow(credit, {}).total(), 0.0);

    // The receipt number: 0 until the backend gives one.
    QCOMPARE(sale.receipt_no, qint64(0));
    credit.insert(QStringLiteral("receipt_no"), 1234567);
    QCOMPARE(saleFromRow(credit, {}).receipt_no, qint64(1234567));

    // The cash handed over: none when the column is null or absent, else the amount.
    QVERIFY(!sale.cash_received);
    QJsonObject cash = row;
    cash.insert(QStringLiteral("cash_received"), QJsonValue::Null);
    QVERIFY(!saleFromRow(cash, {}).cash_received);
    cash.insert(QStringLiteral("cash_received"), 5000.5);
    QCOMPARE(saleFromRow(cash, {}).cash_received, std::optional<double>(5000.5));
}

void tst_RowDecoding::employeeWithoutProfile()
{
    const QJsonObject member{{"user_id", "u2"},
                             {"role", "stock_manager"},
                             {"branch_id", QJsonValue::Null},
                             {"last_login_at", QJsonValue::Null},
                             {"login_count", QJsonValue::Null}};
    // The member row supplies id, role, branch and login figures; the optional profile supplies
    // name, email and phone. Without a profile the employee is still built, with those texts
    // empty.
    const EmployeeRecord bare = employeeFromRows(member, std::nullopt, {});
    QCOMPARE(bare.user_id, QStringLiteral("u2"));
    QCOMPARE(bare.full_name, QString());
    QCOMPARE(bare.email, QString());
    QCOMPARE(bare.role, UserRole::stockManager);
    // Here a null branch becomes an empty string, unlike the null supplier_id of a product, which
    // becomes "null".
    QCOMPARE(bare.branch_id, QString());
    QVERIFY(!bare.last_login_at);
    QCOMPARE(bare.login_count, 0);
    QVERIFY(bare.login_history.isEmpty());

    const QJsonObject profile{{"full_name", "Ada"}, {"email", "ada@example.com"}, {"phone", "0803"}};
    QJsonObject owner = member;
    owner.insert(QStringLiteral("role"), QStringLiteral("Owner"));
    owner.insert(QStringLiteral("login_count"), 4);
    owner.insert(QStringLiteral("last_login_at"), QStringLiteral("2024-05-01T10:00:00Z"));
    // The history is a separate argument from login_count, and the two need not agree: the count
    // stays 4 from the row although one login is passed.
    const EmployeeRecord full = employeeFromRows(owner, profile, {utc(2024, 5, 1, 10, 0)});
    QCOMPARE(full.full_name, QStringLiteral("Ada"));
    QCOMPARE(full.phone, QStringLiteral("0803"));
    QCOMPARE(full.role, UserRole::owner);
    QCOMPARE(full.login_count, 4);
    QCOMPARE(full.last_login_at, std::optional<QDateTime>(utc(2024, 5, 1, 10, 0)));
    QCOMPARE(full.login_history.size(), 1);
}

QTEST_GUILESS_MAIN(tst_RowDecoding)
#include "tst_row_decoding.moc"
