// The main of every UI test program: a QApplication as in the program, whose file choosers are
// widgets (offscreen unless the environment chose a platform), the Fusion style, the Kestrune.Ui
// module, the preview loads that views made outside an application run on, XDG folders of a
// temporary home and one GStreamer registry for every test program.
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"

#include <QApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no application.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // Nothing a view does in a test may reach the real home.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QByteArray folder = (home.path() + QLatin1Char('/') + QLatin1String(variable)).toLocal8Bit();
        qputenv(variable, folder);
    }

    // GStreamer keeps its plugin registry in the cache folder; in a new temporary one every test
    // program that plays media would scan every plugin again, seconds each and far more on a
    // loaded machine. One registry beside the test programs serves them all.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY")) {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) qputenv("GST_REGISTRY", (self.parent_path() / "gstreamer-registry.bin").string().c_str());
    }

    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    kestrune::ZorvaneSharePreviewViewLoads previewLoads;
    return RUN_ALL_TESTS();
}
