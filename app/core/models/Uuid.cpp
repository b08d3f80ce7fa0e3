#include "core/models/Uuid.h"

#include <QUuid>

namespace ledgora {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace ledgora
