// Query strings: the filter grammar the REST service reads, with values that cannot change it.
#include "core/backend/Query.h"

#include <QTest>
#include <QUrl>

using namespace ledgora;

Q_DECLARE_METATYPE(ledgora::Query)

class tst_Query : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodes_data();
    void encodes();
    void valuesRoundTripThroughDecoding_data();
    void valuesRoundTripThroughDecoding();
};

void tst_Query::encodes_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all columns") << Query("products") << "select=%2A";
    QTest::newRow("listed columns, order, limit")
        << Query("products").select({"id", "name"}).orderBy("name").limitTo(50)
        << "select=id%2Cname&order=name.asc.nullslast&limit=50";
    QTest::newRow("descending keeps nulls last") << Query("sales").orderBy("created_at", false)
                                                 << "select=%2A&order=created_at.desc.nullslast";
    QTest::newRow("typed equalities")
        << Query("products").whereEq("is_active", true).whereEq("stock", 40).whereEq("price", 12.5)
        << "select=%2A&is_active=eq.true&stock=eq.40&price=eq.12.5";
    QTest::newRow("null compares with IS")
        << Query("sales").whereEq("customer_id", QJsonValue()) << "select=%2A&customer_id=is.null";
    QTest::newRow("phone plus is not a space")
        << Query("customers").whereEq("phone", "+254700000001")
        << "select=%2A&phone=eq.%2B254700000001";
    QTest::newRow("query syntax inside a value stays data")
        << Query("customers").whereEq("name", "a&b=c#d,(e)\"f\" g%")
        << "select=%2A&name=eq.a%26b%3Dc%23d%2C%28e%29%22f%22%20g%25";
    QTest::newRow("list items are quoted and escaped")
        << Query("sales").whereIn("id", {"x", "a,b", "c)d", "q\"uote", "back\\slash"})
        << "select=%2A&id=in.%28%22x%22%2C%22a%2Cb%22%2C%22c%29d%22%2C%22q%5C%22uote%22%2C%22back%"
           "5C%5Cslash%22%29";
    QTest::newRow("empty list matches nothing")
        << Query("sales").whereIn("id", {}) << "select=%2A&id=in.%28%29";
    QTest::newRow("non-ASCII") << Query("products").whereEq("name", QString::fromUtf8("Café"))
                               << "select=%2A&name=eq.Caf%C3%A9";
}

void tst_Query::encodes()
{
    QFETCH(Query, query);
    QFETCH(QString, expected);
    QCOMPARE(query.toUrlQuery().query(QUrl::FullyEncoded), expected);

    // The encoding survives being put into a URL.
    QUrl url(QStringLiteral("https://abc.supabase.co/rest/v1/x"));
    url.setQuery(query.toUrlQuery());
    QCOMPARE(url.query(QUrl::FullyEncoded), expected);
}

void tst_Query::valuesRoundTripThroughDecoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("separators") << "x&limit=1";
    QTest::newRow("fragment") << "#1";
    QTest::newRow("plus and percent") << "+1 %20";
    QTest::newRow("dots and stars") << "a.b*c:d";
}

void tst_Query::valuesRoundTripThroughDecoding()
{
    // Decoded the way the server decodes ('+' as space included), one item comes back whole.
    QFETCH(QString, value);
    const QString encoded =
        Query("t").whereEq("col", value).toUrlQuery(false).query(QUrl::FullyEncoded);
    const QStringList pairs = encoded.split('&');
    QCOMPARE(pairs.size(), 1);
    const QString raw = pairs.first().section('=', 1);
    QString decoded = raw;
    decoded.replace('+', ' ');
    QCOMPARE(QUrl::fromPercentEncoding(decoded.toLatin1()), "eq." + value);
}

QTEST_GUILESS_MAIN(tst_Query)
#include "tst_query.moc"
