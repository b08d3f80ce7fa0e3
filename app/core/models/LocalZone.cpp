#include "core/models/LocalZone.h"

#include <QFile>
#include <QtGlobal>

#include <ctime>

namespace ledgora {

void settleLocalTimeZone()
{
#if defined(__GLIBC__)
    if (!qEnvironmentVariableIsEmpty("TZ") || !QFile::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
#endif
}

} // namespace ledgora
