#include "HostWindow.h"
#include "windows/Platform.h"

#include "main/AppEntry.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    ledgora::host::attachConsole();
    QApplication application(argc, argv);

    std::unique_ptr<ledgora::host::HostWindow> window;
    try {
        window = std::make_unique<ledgora::host::HostWindow>();
    } catch (...) {
        window.reset();
    }
    if (!window || !window->winId()) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }

    // The application code receives the command line without the program's own name.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();

    ledgora::startApplication(window.get(), arguments);
    window->showAfterFirstFrame();
    application.exec();
    return 0;
}
