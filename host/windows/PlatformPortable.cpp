#include "windows/Platform.h"

namespace ledgora::host {

void attachConsole() {}

void applyTitleBarTheme(QWidget *) {}

} // namespace ledgora::host
