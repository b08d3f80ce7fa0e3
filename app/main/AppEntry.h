#pragma once

#include "AppExport.h"

#include <QStringList>

class QMainWindow;

namespace ledgora {

// The application library's one entry, run by the host once its window exists: reads the
// configuration, connects the backend client, ends a session left from an earlier run and shows
// the first screen inside the window.
LEDGORA_APP_EXPORT void startApplication(QMainWindow *window, const QStringList &arguments);

} // namespace ledgora
