#include "core/constants/BusinessOptions.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QApplication>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace ledgora;

class tst_Theme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void currencySymbolsRender_data();
    void currencySymbolsRender();
    void iconNamesResolve_data();
    void iconNamesResolve();
    void iconDrawsInItsColour();
    void unknownIconIsNull();
    void darkThemeUsesPalette();
};

void tst_Theme::initTestCase()
{
    AppTheme::applyDark(qobject_cast<QApplication *>(QCoreApplication::instance()));
}

void tst_Theme::currencySymbolsRender_data()
{
    QTest::addColumn<QString>("symbol");
    for (const CurrencyOption &option : currencyOptions())
        QTest::newRow(qPrintable(option.currency_code)) << option.currency_symbol;
}

// Lays the symbol out with the application font the way a label would, font fallback
// included, and checks that no character ended up as the missing-glyph box.
void tst_Theme::currencySymbolsRender()
{
    QFETCH(QString, symbol);
    for (const QFont &font : {AppTheme::font(14), AppTheme::font(28, 800)}) {
        QTextLayout layout(symbol, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        int glyphs = 0;
        for (const QGlyphRun &run : runs) {
            const QRawFont raw = run.rawFont();
            for (quint32 index : run.glyphIndexes()) {
                QVERIFY2(index != 0,
                         qPrintable(QStringLiteral("no glyph for %1 in %2")
                                        .arg(symbol, raw.familyName())));
                QVERIFY(!raw.pathForGlyph(index).isEmpty());
                ++glyphs;
            }
        }
        QVERIFY(glyphs > 0);
    }
}

void tst_Theme::iconNamesResolve_data()
{
    QTest::addColumn<QString>("name");
    // Sidebar, sign-in, empty placeholders and quick actions.
    const char *names[] = {"home",          "point_of_sale", "history",   "account_balance_wallet",
                           "inventory_2",   "local_shipping", "people_alt", "factory",
                           "receipt_long",  "bar_chart",     "badge",     "auto_awesome",
                           "settings",      "business_center", "mail",    "lock",
                           "visibility",    "visibility_off", "arrow_back", "search",
                           "add",           "chevron_right", "logout",    "delete",
                           "check_circle",  "shopping_cart", "person_add", "add_box",
                           "qr_code_scanner", "calendar_month", "expand_more", "receipt"};
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_Theme::iconNamesResolve()
{
    QFETCH(QString, name);
    QVERIFY(MaterialIcons::has(name));
    QVERIFY(!materialIcon(name, Qt::white, 24).isNull());
}

void tst_Theme::iconDrawsInItsColour()
{
    const QImage image = MaterialIcons::pixmap(QStringLiteral("lock"), QColor(AppTheme::gold), 48)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(48, 48));
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                QCOMPARE(c.rgb(), QColor(AppTheme::gold).rgb());
                ++inked;
            }
        }
    }
    // A padlock covers a fair part of its box; a missing glyph would leave it empty.
    QVERIFY2(inked > 48 * 48 / 6, qPrintable(QString::number(inked)));
}

void tst_Theme::unknownIconIsNull()
{
    QVERIFY(!MaterialIcons::has(QStringLiteral("no_such_icon_name")));
    QVERIFY(materialIcon(QStringLiteral("no_such_icon_name"), Qt::white).isNull());
}

void tst_Theme::darkThemeUsesPalette()
{
    const ThemeData theme = AppTheme::dark();
    QCOMPARE(theme.palette.color(QPalette::Window).rgba(), AppTheme::pageBackground);
    QCOMPARE(theme.palette.color(QPalette::Base).rgba(), AppTheme::surface);
    QCOMPARE(theme.palette.color(QPalette::Highlight).rgba(), AppTheme::gold);
    QCOMPARE(theme.palette.color(QPalette::PlaceholderText).rgba(), AppTheme::hintText);
    QVERIFY(theme.styleSheet.contains(QStringLiteral("border-radius: 16px")));
    QVERIFY(!theme.styleSheet.contains(QLatin1Char('@')));
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), AppTheme::pageBackground);
}

QTEST_MAIN(tst_Theme)
#include "tst_theme.moc"
