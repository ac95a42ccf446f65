#include "app/AppVersion.hpp"
#include "app/KestruneAppShortcuts.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/KestruneProgram.hpp"
#include "app/ui/LaunchClock.hpp"
#include "platform/concurrency/AllocatorTuning.hpp"
#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

int main(int argc, char** argv) {
    kestrune::tuneAllocator();
    kestrune::logStartupMilestone(kestrune::startup_milestone::processStarted);
    (void)kestrune::secondsSinceLaunch();  // the first-frame line counts from here
    kestrune::KestruneAppShortcuts::updateAppShortcutParameters();

    // The sign-in page's engine must be set up before the application; it starts only later,
    // with the first sign-in page.
    kestrune::ZorvaneLoginWebEngine::initialize();
    // Widgets for the file choosers: the desktop's own dialog where one is offered, Qt's otherwise.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationVersion(QString::fromStdString(kestrune::appShortVersionString()));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));
    // Fixed, so that every machine draws the same pixels.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    return kestrune::runKestrune(app);
}
