#pragma once

#include <QString>

namespace ledgora {

// A new random version-4 UUID, lower-case and hyphenated, for the ids of rows this program creates.
QString newUuid();

} // namespace ledgora
