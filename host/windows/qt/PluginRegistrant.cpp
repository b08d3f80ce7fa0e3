#include "qt/PluginRegistrant.h"

#include "qt/DeepLinkPlugin.h"
#include "qt/UrlLauncherPlugin.h"

namespace ledgora::host::win {

PluginList productPlugins()
{
    static const PluginRegistration plugins[] = {
        {"DeepLinkPlugin", &registerDeepLinkPlugin},
        {"UrlLauncherPlugin", &registerUrlLauncherPlugin},
    };
    return plugins;
}

} // namespace ledgora::host::win
