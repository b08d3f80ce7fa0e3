#pragma once

#include "Engine.h"

namespace ledgora::host::win {

// Links that open the application ("ledgora:..."). On registration the scheme is registered for
// the current user to open this executable. A link on this run's command line, and every link a
// later start hands over, reaches the application as a QFileOpenEvent carrying the link's URL,
// posted to the application object: the event Qt sends for "open this" requests. The application
// filters that event on qApp.
void registerDeepLinkPlugin(PluginRegistrar &registrar);

} // namespace ledgora::host::win
