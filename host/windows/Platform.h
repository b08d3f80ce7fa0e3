#pragma once

class QWidget;

namespace ledgora::host {

// What the host needs from the operating system beyond Qt. Windows has its own implementation
// (console attach, dark title bar); everywhere else the portable one does nothing.
void attachConsole();
void applyTitleBarTheme(QWidget *window);

} // namespace ledgora::host
