// Where the backend is configured, and which values are accepted.
#include "core/backend/Config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgora;

namespace {
const QString key = QStringLiteral("sb_publishable_ACJWlzQHlZjBrEguHvfOxg_3BJgxAaH");
const QString legacyKey =
    QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
                   "eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6ImFiYyIsInJvbGUiOiJhbm9uIn0."
                   "dGhpc2lzYXNpZ25hdHVyZXRoYXRpc2xvbmdlbm91Z2g");
const QString path = QStringLiteral("/home/user/.config/Ledgora/ledgora-business.conf");
} // namespace

class tst_Config : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validates_data();
    void validates();
    void environmentBeforeFile();
};

void tst_Config::validates_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("accepted"); // the URL kept, or empty when refused
    QTest::addColumn<QString>("errorWords");

    QTest::newRow("hosted project") << "https://abc.supabase.co" << key << "https://abc.supabase.co"
                                    << "";
    QTest::newRow("trailing slash")
        << "https://abc.supabase.co/" << key << "https://abc.supabase.co"
        << "";
    QTest::newRow("blanks around") << "  https://abc.supabase.co \n"
                                   << " " + key << "https://abc.supabase.co"
                                   << "";
    QTest::newRow("legacy JWT key")
        << "https://abc.supabase.co" << legacyKey << "https://abc.supabase.co"
        << "";
    QTest::newRow("http on loopback") << "http://127.0.0.1:54321" << key << "http://127.0.0.1:54321"
                                      << "";
    QTest::newRow("http on localhost")
        << "http://localhost:54321" << key << "http://localhost:54321"
        << "";
    QTest::newRow("http on IPv6 loopback") << "http://[::1]:54321" << key << "http://[::1]:54321"
                                           << "";
    QTest::newRow("http on 127/8") << "http://127.8.0.2" << key << "http://127.8.0.2"
                                   << "";
    QTest::newRow("http remote") << "http://abc.supabase.co" << key << ""
                                 << "https://";
    QTest::newRow("http private network") << "http://192.168.1.10:54321" << key << ""
                                          << "https://";
    QTest::newRow("http look-alike host") << "http://localhost.example.com" << key << ""
                                          << "https://";
    QTest::newRow("other scheme") << "ftp://abc.supabase.co" << key << ""
                                  << "web address";
    QTest::newRow("not an address") << "abc.supabase.co" << key << ""
                                    << "web address";
    QTest::newRow("trailing path") << "https://abc.supabase.co/rest/v1" << key << ""
                                   << "without a path";
    QTest::newRow("query") << "https://abc.supabase.co/?x=1" << key << ""
                           << "without a path";
    QTest::newRow("user in address") << "https://me:pw@abc.supabase.co" << key << ""
                                     << "user name";
    QTest::newRow("missing address") << "" << key << ""
                                     << "backend_url is missing";
    QTest::newRow("missing key") << "https://abc.supabase.co"
                                 << "  "
                                 << ""
                                 << "backend_publishable_key is missing";
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << ""
                                 << "are missing";
    QTest::newRow("key with a space") << "https://abc.supabase.co"
                                      << "sb_publishable_abc def"
                                      << ""
                                      << "spaces";
}

void tst_Config::validates()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QString, accepted);
    QFETCH(QString, errorWords);

    const BackendConfigResult result = validateBackendConfig(url, key, path);
    if (!accepted.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.config->url.toString(), accepted);
        QCOMPARE(result.config->publishableKey, key.trimmed());
        return;
    }
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(errorWords), qPrintable(result.error));
    // Always says what to set and where, never the key.
    for (const char *part : {"backend_url",
                             "backend_publishable_key",
                             "LEDGORA_BACKEND_URL",
                             "LEDGORA_BACKEND_PUBLISHABLE_KEY"})
        QVERIFY2(result.error.contains(QLatin1String(part)), part);
    QVERIFY(result.error.contains(path));
    if (!key.trimmed().isEmpty())
        QVERIFY(!result.error.contains(key.trimmed()));
}

void tst_Config::environmentBeforeFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("ledgora-business.conf");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("backend_url=https://from-file.supabase.co\nbackend_publishable_key=" + key.toUtf8()
              + "\n");
    out.close();

    QProcessEnvironment environment;
    BackendConfigResult fromFile = loadBackendConfig(environment, file);
    QVERIFY2(fromFile.ok(), qPrintable(fromFile.error));
    QCOMPARE(fromFile.config->url.host(), QStringLiteral("from-file.supabase.co"));
    QCOMPARE(fromFile.config->publishableKey, key);

    environment.insert("LEDGORA_BACKEND_URL", "http://127.0.0.1:54321");
    BackendConfigResult mixed = loadBackendConfig(environment, file);
    QVERIFY(mixed.ok());
    QCOMPARE(mixed.config->url.toString(), QStringLiteral("http://127.0.0.1:54321"));
    QCOMPARE(mixed.config->publishableKey, key);

    environment.insert("LEDGORA_BACKEND_PUBLISHABLE_KEY",
                       "sb_publishable_fromenvironment_12345678");
    QCOMPARE(loadBackendConfig(environment, file).config->publishableKey,
             QStringLiteral("sb_publishable_fromenvironment_12345678"));

    const BackendConfigResult none =
        loadBackendConfig(QProcessEnvironment(), dir.filePath("missing.conf"));
    QVERIFY(!none.ok());
    QVERIFY(none.error.contains(dir.filePath("missing.conf")));
    // Nothing anywhere is a first start (the app asks for the server); half a setting is not.
    QVERIFY(none.nothingSet);
    QProcessEnvironment onlyUrl;
    onlyUrl.insert("LEDGORA_BACKEND_URL", "https://abc.supabase.co");
    QVERIFY(!loadBackendConfig(onlyUrl, dir.filePath("missing.conf")).nothingSet);
    QVERIFY(!fromFile.nothingSet);
}

QTEST_GUILESS_MAIN(tst_Config)
#include "tst_config.moc"
