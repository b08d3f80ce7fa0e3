#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace ledgora {

// Where the backend is and the key the client presents to it. Neither value may ever reach the
// screen or the debug log.
struct BackendConfig
{
    QUrl url;
    QString publishableKey;
};

// Either a usable configuration or a text for the user that names the two settings and where to put
// them (never the key itself).
struct BackendConfigResult
{
    std::optional<BackendConfig> config;
    QString error;
    // Neither setting is given anywhere: a first start, not a mistake.
    bool nothingSet = false;

    bool ok() const { return config.has_value(); }
};

// The settings file: "ledgora-business.conf" in the per-user configuration folder.
QString backendConfigFilePath();

// Each setting is read from its environment variable (LEDGORA_BACKEND_URL,
// LEDGORA_BACKEND_PUBLISHABLE_KEY), else from the settings file (backend_url=...,
// backend_publishable_key=...).
BackendConfigResult loadBackendConfig();
BackendConfigResult loadBackendConfig(const QProcessEnvironment &environment,
                                      const QString &configFilePath);

// Checks two raw values: the URL must be https (http only for this machine), without a path beyond
// "/", and the key must be non-empty without spaces. configFilePath only appears in the error text.
BackendConfigResult validateBackendConfig(const QString &url,
                                          const QString &publishableKey,
                                          const QString &configFilePath);

// The same checks for what was typed on the connection screen, worded for it ("The server
// address", "The key"); the error names no setting or file.
BackendConfigResult validateEnteredBackendConfig(const QString &url, const QString &publishableKey);

// Writes the two settings into the settings file (readable by the user only), replacing it whole.
// Returns an empty text, or what went wrong.
QString saveBackendConfig(const BackendConfig &config, const QString &configFilePath);

} // namespace ledgora
