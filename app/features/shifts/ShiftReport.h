#pragma once

#include "core/store/local/ShiftOutbox.h"
#include "core/store/shifts/ShiftFigures.h"

#include "AppExport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace ledgora {

class AppStore;

// A shift's report: an X report while the shift is open (figures so far), a Z report once it is
// closed (with the count and the difference). Lines of text, as printed.
struct ShiftReport
{
    QString title; // "X report" or "Z report"
    QStringList lines;
};

using MoneyText = std::function<QString(double)>;

LEDGORA_APP_EXPORT ShiftReport shiftReport(const AppStore &store, const TillShift &shift, const MoneyText &money,
                                           const QDateTime &now);

} // namespace ledgora
