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

BackendConfigResult
validateBackendConfig(const QString &rawUrl, const QString &rawKey, const QString &configFilePath)
{
    const QString urlText = rawUrl.trimmed();
    const QString key = rawKey.trimmed();
    if (urlText.isEmpty() && key.isEmpty())
        return failure(QStringLiteral("The backend is not configured: %1 and %2 are missing.")
                           .arg(urlSetting, keySetting),
                       configFilePath);
    if (urlText.isEmpty())
        return failure(QStringLiteral("The setting %1 is missing.").arg(urlSetting),
                       configFilePath);
    if (key.isEmpty())
        return failure(QStringLiteral("The setting %1 is missing.").arg(keySetting),
                       configFilePath);

    const QUrl url(urlText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return failure(QStringLiteral("The setting %1 is not a web address like "
                                      "https://your-project.supabase.co.")
                           .arg(urlSetting),
                       configFilePath);
    // Tokens and passwords travel in the clear over plain http, so it is only allowed when the
    // backend runs on this machine.
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        return failure(QStringLiteral("The setting %1 must start with https:// (plain http:// is "
                                      "only allowed for a backend on this machine).")
                           .arg(urlSetting),
                       configFilePath);
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty())
        return failure(QStringLiteral("The setting %1 must be the project address alone, without "
                                      "a path, query or user name.")
                           .arg(urlSetting),
                       configFilePath);

    for (const QChar c : key) {
        if (c.isSpace() || !c.isPrint())
            return failure(QStringLiteral("The setting %1 contains spaces or control characters.")
                               .arg(keySetting),
                           configFilePath);
    }

    BackendConfig config;
    config.url = url.adjusted(QUrl::StripTrailingSlash);
    config.url.setPath(QString());
    config.publishableKey = key;
    return {config, QString()};
}

BackendConfigResult loadBackendConfig(const QProcessEnvironment &environment,
                                      const QString &configFilePath)
{
    QString url = environment.value(urlVariable).trimmed();
    QString key = environment.value(keyVariable).trimmed();
    if ((url.isEmpty() || key.isEmpty()) && QFile::exists(configFilePath)) {
        const QSettings file(configFilePath, QSettings::IniFormat);
        if (file.status() != QSettings::NoError)
            return failure(QStringLiteral("The file %1 could not be read.").arg(configFilePath),
                           configFilePath);
        if (url.isEmpty())
            url = file.value(urlSetting).toString().trimmed();
        if (key.isEmpty())
            key = file.value(keySetting).toString().trimmed();
    }
    BackendConfigResult result = validateBackendConfig(url, key, configFilePath);
    result.nothingSet = url.isEmpty() && key.isEmpty();
    return result;
}

QString saveBackendConfig(const BackendConfig &config, const QString &configFilePath)
{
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
        file.sync();
        if (file.status() != QSettings::NoError)
            return QStringLiteral("The file %1 could not be written.").arg(configFilePath);
    }
    QFile::setPermissions(configFilePath, ownerOnly);
    return QString();
}

BackendConfigResult loadBackendConfig()
{
    return loadBackendConfig(QProcessEnvironment::systemEnvironment(), backendConfigFilePath());
}

} // namespace ledgora
