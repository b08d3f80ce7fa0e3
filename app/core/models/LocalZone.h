#pragma once

namespace ledgora {

// Makes local-time conversions cheap for the rest of the run. Without TZ in the environment, the C
// library looks at /etc/localtime again (a file status call, often a read) for every conversion,
// and the records hold local times: tens of thousands of them at every load of a large business.
// With TZ naming the same file the library reads it once. Does nothing where TZ is set already,
// or on a system without that file. Call once at start, before any thread converts times.
void settleLocalTimeZone();

} // namespace ledgora
