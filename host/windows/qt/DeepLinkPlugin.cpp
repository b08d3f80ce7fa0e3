#include "qt/DeepLinkPlugin.h"

#include "CommandLine.h"
#include "EngineProject.h"
#include "LinkHandoff.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QString>
#include <QUrl>

namespace ledgora::host::win {

namespace {

void deliverLink(const std::string &link)
{
    // Links come from outside the program: only a well-formed "ledgora:" URL goes in.
    const QUrl url(QString::fromUtf8(link.data(), qsizetype(link.size())), QUrl::StrictMode);
    if (!url.isValid()
        || url.scheme().compare(QString::fromWCharArray(linkScheme), Qt::CaseInsensitive) != 0)
        return;
    QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(url));
}

} // namespace

void registerDeepLinkPlugin(PluginRegistrar &registrar)
{
    registerLinkScheme(executablePath());

    registrar.addTopLevelMessageDelegate(
        [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
            const std::optional<std::string> link = linkFromMessage(message, lparam);
            if (!link)
                return std::nullopt;
            deliverLink(*link);
            return TRUE;
        });

    for (const std::string &argument : commandLineArguments(GetCommandLineW())) {
        if (isApplicationLink(argument)) {
            deliverLink(argument);
            break;
        }
    }
}

} // namespace ledgora::host::win
