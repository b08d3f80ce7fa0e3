#pragma once

#include "Engine.h"

namespace ledgora::host::win {

// The product's plug-ins in registration order: deep links first, then opening web addresses.
PluginList productPlugins();

} // namespace ledgora::host::win
