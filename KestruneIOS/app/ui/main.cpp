#include "app/ui/KestruneProgram.hpp"
#include "app/ui/LaunchClock.hpp"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

int main(int argc, char** argv) {
    // The first start-up milestone also fixes the process's time origin.
    std::printf("[Kestrune Startup] +%.3fs %s\n", kestrune::secondsSinceLaunch(), "KestruneIOSApp.init");
    std::fflush(stdout);

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));
    // Fixed, so that every machine draws the same pixels.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    return kestrune::runKestrune(app);
}
