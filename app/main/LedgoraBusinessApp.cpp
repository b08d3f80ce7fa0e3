#include "main/LedgoraBusinessApp.h"

#include "main/AppNavigator.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QVBoxLayout>

namespace ledgora {

AppNavigator *LedgoraBusinessApp::install(QMainWindow *window)
{
    QApplication::setApplicationName(QStringLiteral("Ledgora Business"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ledgora Business"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    auto *navigator = new AppNavigator(window);
    window->setCentralWidget(navigator);
    return navigator;
}

QWidget *LedgoraBusinessApp::makeFirstScreen(bool signedIn)
{
    Q_UNUSED(signedIn);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("startPage"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(QStringLiteral("Ledgora Business"), page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

} // namespace ledgora
