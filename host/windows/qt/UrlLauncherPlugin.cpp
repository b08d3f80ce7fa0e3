#include "qt/UrlLauncherPlugin.h"

#include "WebAddress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>

namespace ledgora::host::win {

UrlLauncher::UrlLauncher(QObject *parent)
    : QObject(parent)
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

UrlLauncher::~UrlLauncher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void UrlLauncher::openUrl(const QUrl &url)
{
    // The fully encoded form has no spaces or quotes for the shell to read as anything else.
    if (!url.isValid()
        || !openWebAddress(url.toString(QUrl::FullyEncoded).toStdWString()))
        qDebug().noquote() << "Ledgora open web address failed: " + url.toDisplayString();
}

void registerUrlLauncherPlugin(PluginRegistrar &)
{
    // Lives as long as the application object, which deletes it.
    new UrlLauncher(QCoreApplication::instance());
}

} // namespace ledgora::host::win
