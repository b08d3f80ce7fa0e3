/*
 * Finds, checks and stores the address and key of the backend. Loading takes each value from the
 * environment first and the settings file second, then passes both through checkValues(), which
 * also serves the values typed by hand. The two entry points differ in their wording and in the
 * hint about where to put the settings. Saving writes the same setting names that loading reads,
 * so the constants below tie the two together.
 */
#include "core/backend/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

namespace ledgora {

namespace {

const QString urlVariable = QStringLiteral("LEDGORA_BACKEND_URL");
const QString keyVariable = QStringLiteral("LEDGORA_BACKEND_PUBLISHABLE_KEY");
// These names are both the keys in the settings file and the words shown in error texts. With a
// changed name, values already saved under the old one would no longer be found.
const QString urlSetting = QStringLiteral("backend_url");
const QString keySetting = QStringLiteral("backend_publishable_key");

QString whereToPut(const QString &configFilePath)
{
    return QStringLiteral("Set %1 and %2 in the file %3 (one \"name=value\" per line), or set "
                          "the environment variables %4 and %5.")
        .arg(urlSetting, keySetting, configFilePath, urlVariable, keyVariable);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

BackendConfigResult failure(const QString &problem, const QString &configFilePath)
{
    return {std::nullopt, problem + QLatin1Char(' ') + whereToPut(configFilePath)};
}

} // namespace

QString backendConfigFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
           + QStringLiteral("/ledgora-business.conf");
}

namespace {

// How the checks name the two values: the settings file's names, or the connection screen's.
struct ValueNames
{
    // url and key each open a sentence such as "The key is missing.", while bothMissing is a whole
    // sentence of its own.
    QString url;        // "The setting backend_url" / "The server address"
    QString key;
    QString bothMissing;
};

// The two values checked; on a refusal, the problem alone (without where to put the settings).
BackendConfigResult checkValues(const QString &rawUrl, const QString &rawKey, const ValueNames &names)
{
    const auto refused = [](const QString &problem) {
        return BackendConfigResult{std::nullopt, problem};
    };
    // Trimmed before the tests, so a value of nothing but spaces counts as missing.
    const QString urlText = rawUrl.trimmed();
    const QString key = rawKey.trimmed();
    // Tested before the single values; otherwise two missing values would be reported as a missing
    // address alone.
    if (urlText.isEmpty() && key.isEmpty())
        return refused(names.bothMissing);
    if (urlText.isEmpty())
        return refused(QStringLiteral("%1 is missing.").arg(names.url));
    if (key.isEmpty())
        return refused(QStringLiteral("%1 is missing.").arg(names.key));

    // Strict parsing refuses a malformed address instead of repairing it. An address typed without
    // a scheme can still parse: "localhost:8000" reads as scheme "localhost" with path "8000", and
    // the empty host then gets it refused.
    const QUrl url(urlText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return refused(QStringLiteral("%1 is not a web address like "
                                      "https://your-project.supabase.co.")
                           .arg(names.url));
    // Tokens and passwords travel in the clear over plain http, so it is only allowed when the
    // backend runs on this machine.
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        return refused(QStringLiteral("%1 must start with https:// (plain http:// is "
                                      "only allowed for a backend on this machine).")
                           .arg(names.url));
    // A lone "/" passes because it is dropped below. Anything more is refused rather than silently
    // cut off. A port is not tested here and stays in the address.
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty())
        return refused(QStringLiteral("%1 must be the project address alone, without "
                                      "a path, query or user name.")
                           .arg(names.url));

    // The ends are already trimmed, so this finds characters inside the key, such as a line break
    // from a paste. The key is sent as a request header, where a line break has a meaning of its
    // own.
    for (const QChar c : key) {
        if (c.isSpace() || !c.isPrint())
            return refused(QStringLiteral("%1 contains spaces or control characters.").arg(names.key));
    }

    BackendConfig config;
    // With and without the final "/" the address is stored in the same form, with an empty path,
    // ready for a request path to be set on it.
    config.url = url.adjusted(QUrl::StripTrailingSlash);
    config.url.setPath(QString());
    config.publishableKey = key;
    return {config, QString()};
}

} // namespace

BackendConfigResult
validateBackendConfig(const QString &rawUrl, const QString &rawKey, const QString &configFilePath)
{
    const ValueNames names{QStringLiteral("The setting %1").arg(urlSetting),
                           QStringLiteral("The setting %1").arg(keySetting),
                           QStringLiteral("The backend is not configured: %1 and %2 are missing.")
                               .arg(urlSetting, keySetting)};
    // The problem comes back without a hint and failure() appends it, giving "The setting
    // backend_url is missing. Set backend_url and ...".
    BackendConfigResult result = checkValues(rawUrl, rawKey, names);
    if (!result.ok())
        return failure(result.error, configFilePath);
    return result;
}

BackendConfigResult validateEnteredBackendConfig(const QString &rawUrl, const QString &rawKey)
{
    return checkValues(rawUrl, rawKey,
                       {QStringLiteral("The server address"), QStringLiteral("The key"),
                        QStringLiteral("Enter the server address and the key.")});
}

BackendConfigResult loadBackendConfig(const QProcessEnvironment &environment,
                                      const QString &configFilePath)
{
    QString url = environment.value(urlVariable).trimmed();
    QString key = environment.value(keyVariable).trimmed();
    // The file is opened when at least one variable is blank, so with both set an unreadable file
    // does no harm. Each value falls back on its own: the address may come from the environment
    // and the key from the file. A file that does not exist is no error here; the check below
    // reports what is missing.
    if ((url.isEmpty() || key.isEmpty()) && QFile::exists(configFilePath)) {
        const QSettings file(configFilePath, QSettings::IniFormat);
        // Returns with nothingSet still false, so an unreadable file is not taken for a first
        // start.
        if (file.status() != QSettings::NoError)
            return failure(QStringLiteral("The file %1 could not be read.").arg(configFilePath),
                           configFilePath);
        if (url.isEmpty())
            url = file.value(urlSetting).toString().trimmed();
        if (key.isEmpty())
            key = file.value(keySetting).toString().trimmed();
    }
    BackendConfigResult result = validateBackendConfig(url, key, configFilePath);
    // Set last because validation builds a fresh result. With just one of the two given it stays
    // false, and the caller sees an error rather than a first start.
    result.nothingSet = url.isEmpty() && key.isEmpty();
    return result;
}

QString saveBackendConfig(const BackendConfig &config, const QString &configFilePath)
{
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(configFilePath).absolutePath()))
        return QStringLiteral("The folder of %1 could not be made.").arg(configFilePath);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Made owner-only before the key goes into it; the file's other settings (receipt paper,
    // receipt printer, ...) are kept.
    if (!QFile::exists(configFilePath)) {
        QFile file(configFilePath);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly))
            return QStringLiteral("The file %1 could not be written.").arg(configFilePath);
    }
    {
        QSettings file(configFilePath, QSettings::IniFormat);
        file.setValue(urlSetting, config.url.toString(QUrl::FullyEncoded));
        file.setValue(keySetting, config.publishableKey);
        // Writes now instead of when the object is destroyed, so that the status read next covers
        // the write itself.
        file.sync();
        if (file.status() != QSettings::NoError)
            return QStringLiteral("The file %1 could not be written.").arg(configFilePath);
    }
    // A file that was already there skipped the creation step above, so owner-only access is
    // requested for it here, after QSettings has closed.
    QFile::setPermissions(configFilePath, ownerOnly);
    return QString();
}

BackendConfigResult loadBackendConfig()
{
    return loadBackendConfig(QProcessEnvironment::systemEnvironment(), backendConfigFilePath());
}

} // namespace ledgora
