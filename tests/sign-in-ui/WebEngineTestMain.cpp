// The main of the programs that run the real web engine: the engine's process set-up
// (WebEngineTestProcess) before the QApplication, then the Fusion style and the Kestrune.Ui module.
#include "support/ui/WebEngineTesting.hpp"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Kestrune_UiPlugin)

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) starts no engine.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    kestrune::testing::WebEngineTestProcess process(argc, argv);
    if (!process.isValid()) {
        fprintf(stderr, "The web engine's test home could not be prepared (is certutil installed?)\n");
        return 1;
    }
    // A QApplication as in the program: with Widgets linked, qApp (QTest's mouse functions
    // included) is cast to one.
    QApplication app(process.argc(), process.argv());
    QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    return RUN_ALL_TESTS();
}
