#pragma once

#include "Engine.h"

#include <QObject>
#include <QUrl>

namespace ledgora::host::win {

// Web addresses the application opens with QDesktopServices::openUrl go to the user's browser
// through the shell, after a check that they are http or https addresses and nothing else.
class UrlLauncher : public QObject
{
    Q_OBJECT
public:
    explicit UrlLauncher(QObject *parent = nullptr);
    ~UrlLauncher() override;

public slots:
    void openUrl(const QUrl &url);
};

void registerUrlLauncherPlugin(PluginRegistrar &registrar);

} // namespace ledgora::host::win
