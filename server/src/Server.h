#pragma once

#include "Config.h"

namespace ledgora {

// `serve`: answers the hosted protocol until SIGINT or SIGTERM. Returns the exit status.
int runServer(const Settings &settings);

} // namespace ledgora
