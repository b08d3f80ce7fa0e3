/*
 * Tests role texts, sale arithmetic, the currency and business type lists and UUID generation. The
 * data-driven tests come in pairs: Qt Test calls the _data slot first, then the slot of the same
 * name once per row, which fetches its columns by name. The other slots carry their expected
 * values inline. The class has no fields, so the tests pass nothing to each other and can be run
 * singly.
 */
#include "core/constants/BusinessOptions.h"
#include "core/models/Records.h"
#include "core/models/UserRole.h"
#include "core/models/Uuid.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace ledgora;

// Lets UserRole travel through QVariant, which is how Qt Test stores the cells of a data column.
// The macro has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(ledgora::UserRole)

class tst_Records : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roleFromLabel_data();
    void roleFromLabel();
    void roleTextsReadBack();
    void saleFigures_data();
    void saleFigures();
    void currencyOptions();
    void businessTypes();
    void uuidsAreRandomLowerCaseVersion4();
};

void tst_Records::roleFromLabel_data()
{
    // The column names and types must match the QFETCH calls in roleFromLabel(), because they are
    // looked up by string at run time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<UserRole>("role");
    QTest::newRow("stored stock manager") << "stock_manager" << UserRole::stockManager;
    QTest::newRow("shown with blanks around") << "  Stock Manager \t" << UserRole::stockManager;
    QTest::newRow("shown in capitals") << "STOCK MANAGER" << UserRole::stockManager;
    QTest::newRow("owner capitalised") << "Owner" << UserRole::owner;
    QTest::newRow("manager") << "manager" << UserRole::manager;
    QTest::newRow("accountant") << "Accountant" << UserRole::accountant;
    QTest::newRow("cashier") << "cashier" << UserRole::cashier;
    // From here on the rows pin the fallback: text that names no role gives cashier and no error.
    // Outer blanks and letter case are forgiven, but a longer word or a doubled inner blank is
    // not.
    QTest::newRow("empty is cashier") << "" << UserRole::cashier;
    QTest::newRow("blanks are cashier") << "   " << UserRole::cashier;
    QTest::newRow("unknown word is cashier") << "admin" << UserRole::cashier;
    QTest::newRow("no partial match") << "owners" << UserRole::cashier;
    QTest::newRow("inner blanks not collapsed") << "stock  manager" << UserRole::cashier;
}

void tst_Records::roleFromLabel()
{
    QFETCH(QString, text);
    QFETCH(UserRole, role);
    // The namespace is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(ledgora::roleFromLabel(text), role);
}

void tst_Records::roleTextsReadBack()
{
    // The three lists are parallel: index i is one role, its stored text and its shown text. A new
    // role needs an entry at the same place in each.
    const QList<UserRole> roles = {UserRole::owner,
                                   UserRole::manager,
                                   UserRole::cashier,
                                   UserRole::stockManager,
                                   UserRole::accountant};
    const QStringList stored = {"owner", "manager", "cashier", "stock_manager", "accountant"};
    const QStringList shown = {"Owner", "Manager", "Cashier", "Stock Manager", "Accountant"};
    for (int i = 0; i < roles.size(); ++i) {
        QCOMPARE(roleStoredLabel(roles[i]), stored[i]);
        QCOMPARE(roleLabel(roles[i]), shown[i]);
        QCOMPARE(ledgora::roleFromLabel(stored[i]), roles[i]);
        QCOMPARE(ledgora::roleFromLabel(shown[i]), roles[i]);
    }
}

void tst_Records::saleFigures_data()
{
    QTest::addColumn<QList<SaleLine>>("lines");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("totalCost");
    QTest::addColumn<double>("profit");
    QTest::addColumn<int>("itemCount");

    QTest::newRow("no lines") << QList<SaleLine>{} << 0.0 << 0.0 << 0.0 << 0;
    // A line reads name, quantity, unit price, unit cost: 3 x 1500 = 4500 total, 3 x 1000 = 3000
    // cost, leaving 1500 profit.
    QTest::newRow("one line")
        << QList<SaleLine>{{"Rice", 3, 1500.0, 1000.0}} << 4500.0 << 3000.0 << 1500.0 << 3;
    // Total is 2 x 1500 + 2500.5 = 5500.5 and cost 2 x 1000 + 2600 = 4600. The item count adds up
    // units, 2 + 1 = 3, not the two lines.
    QTest::newRow("several lines")
        << QList<SaleLine>{{"Rice", 2, 1500.0, 1000.0}, {"Oil", 1, 2500.5, 2600.0}}
        << 5500.5 << 4600.0 << 900.5 << 3;
    // A loss stays negative and is not clamped to zero: 4 x 100 - 4 x 150 = -200.
    QTest::newRow("sold below cost")
        << QList<SaleLine>{{"Soap", 4, 100.0, 150.0}} << 400.0 << 600.0 << -200.0 << 4;
}

void tst_Records::saleFigures()
{
    QFETCH(QList<SaleLine>, lines);
    QFETCH(double, total);
    QFETCH(double, totalCost);
    QFETCH(double, profit);
    QFETCH(int, itemCount);
    SaleTransaction sale;
    sale.lines = lines;
    // QCOMPARE allows doubles a tiny relative difference, but an expected 0.0 leaves no tolerance.
    QCOMPARE(sale.total(), total);
    QCOMPARE(sale.totalCost(), totalCost);
    QCOMPARE(sale.profit(), profit);
    QCOMPARE(sale.itemCount(), itemCount);
}

void tst_Records::currencyOptions()
{
    const QList<CurrencyOption> &options = ledgora::currencyOptions();
    QCOMPARE(options.size(), 33);
    QCOMPARE(options.first().currency_code, QStringLiteral("AED"));
    QCOMPARE(options.last().currency_code, QStringLiteral("ZMW"));

    QSet<QString> codes;
    for (const CurrencyOption &option : options) {
        QCOMPARE(option.currency_code.size(), 3);
        // QVERIFY2 prints the offending code, since the loop would otherwise not tell which entry
        // is the duplicate.
        QVERIFY2(!codes.contains(option.currency_code), qPrintable(option.currency_code));
        codes.insert(option.currency_code);
    }

    const std::optional<CurrencyOption> naira = findCurrency(QStringLiteral("NGN"));
    // Must precede the -> accesses below: QVERIFY leaves the function on failure, so an empty
    // optional is not dereferenced.
    QVERIFY(naira);
    QCOMPARE(naira->currency_name, QStringLiteral("Nigerian Naira"));
    QCOMPARE(naira->currency_symbol, QStringLiteral("₦"));
    QCOMPARE(naira->label(), QStringLiteral("NGN - Nigerian Naira"));

    // Shared symbols: the lookup goes by code, so each code keeps its own name.
    QCOMPARE(findCurrency(QStringLiteral("CNY"))->currency_symbol, QStringLiteral("¥"));
    QCOMPARE(findCurrency(QStringLiteral("JPY"))->currency_symbol, QStringLiteral("¥"));
    QCOMPARE(findCurrency(QStringLiteral("JPY"))->currency_name, QStringLiteral("Japanese Yen"));
    QCOMPARE(findCurrency(QStringLiteral("NOK"))->currency_symbol, QStringLiteral("kr"));
    QCOMPARE(findCurrency(QStringLiteral("SEK"))->currency_name, QStringLiteral("Swedish Krona"));
    QCOMPARE(findCurrency(QStringLiteral("AED"))->currency_symbol, QStringLiteral("د.إ"));
    QCOMPARE(findCurrency(QStringLiteral("SAR"))->currency_symbol, QStringLiteral("﷼"));

    // An unknown code, a lower-case one and a null string all give an empty optional; the lookup
    // is case-sensitive, as NGN is found and ngn is not.
    QVERIFY(!findCurrency(QStringLiteral("XYZ")));
    QVERIFY(!findCurrency(QStringLiteral("ngn")));
    QVERIFY(!findCurrency(QString()));
}

void tst_Records::businessTypes()
{
    const QStringList &types = ledgora::businessTypes();
    QCOMPARE(types.size(), 25);
    QCOMPARE(types.first(), QStringLiteral("Retail / Store"));
    QCOMPARE(types.last(), QStringLiteral("Other"));
    QStringList distinct = types;
    // removeDuplicates() returns how many entries it removed, so 0 means all are distinct. It
    // edits the list in place, hence the copy.
    QCOMPARE(distinct.removeDuplicates(), 0);
}

void tst_Records::uuidsAreRandomLowerCaseVersion4()
{
    // The fixed 4 opening the third group is the version digit, and [89ab] opening the fourth is
    // the variant. Capitals fail the pattern.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newUuid();
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // The set drops repeats, so a size below 200 would mean that two calls returned the same id.
    QCOMPARE(seen.size(), 200);
}

QTEST_GUILESS_MAIN(tst_Records)
#include "tst_records.moc"
