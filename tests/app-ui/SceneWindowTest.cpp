#include "app/ui/KestruneApplication.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testing::QmlTestHarness;

TEST(SceneWindow, EachSectionButtonShowsItsSectionAndOnlyThat) {
    SceneWindowModel model;
    QmlTestHarness harness;
    ASSERT_NE(harness.load(QStringLiteral("SceneWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}}),
              nullptr);
    // Out of order, so that each click changes the section.
    for (const QString& key : {QStringLiteral("collections"), QStringLiteral("photos"), QStringLiteral("vessa")}) {
        SCOPED_TRACE(key.toStdString());
        harness.click(harness.item(QStringLiteral("sectionButton.") + key));
        ASSERT_TRUE(harness.waitFor([&] { return model.selectedSection() == key; }));
        for (const QString& other : SceneWindowModel::sectionKeys()) {
            QQuickItem* section = harness.item(QStringLiteral("section.") + other);
            ASSERT_NE(section, nullptr);
            EXPECT_EQ(section->isVisible(), other == key) << other.toStdString();
        }
        const QImage shot = harness.screenshot(QStringLiteral("scene-window-") + key);
        EXPECT_FALSE(kestrune::testing::isBlank(shot));
        EXPECT_TRUE(kestrune::testing::showsItem(shot, harness.item(QStringLiteral("section.") + key)));
        EXPECT_TRUE(kestrune::testing::showsItem(shot, harness.item(QStringLiteral("sectionButton.") + key)));
    }
}

TEST(SceneWindow, OpenedFilesSelectTheVessaSectionAndAreListedThere) {
    SceneWindowModel model;
    QmlTestHarness harness;
    ASSERT_NE(harness.load(QStringLiteral("SceneWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}}),
              nullptr);
    model.selectSection(QStringLiteral("photos"));
    model.openPaths({QStringLiteral("/tmp/missing.vessa")});
    EXPECT_EQ(model.selectedSection(), QStringLiteral("vessa"));
    ASSERT_TRUE(harness.waitFor([&] { return harness.item(QStringLiteral("section.vessa"))->isVisible(); }));
    EXPECT_EQ(model.openedPaths(), QStringList{QStringLiteral("/tmp/missing.vessa")});
    model.selectSection(QStringLiteral("albums"));  // not a section: ignored
    EXPECT_EQ(model.selectedSection(), QStringLiteral("vessa"));
}

TEST(KestruneApplication, NewWindowShortcutOpensAnotherSceneAndClosingOneLetsItGo) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& w : list) warnings.append(w.toString());
    });
    KestruneApplication application(engine);
    ASSERT_TRUE(application.loadErrors().isEmpty()) << application.loadErrors().toStdString();
    SceneWindowModel* first = application.openWindow();
    ASSERT_NE(first, nullptr);
    QQuickWindow* window = application.window(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    window->requestActivate();

    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.windowCount() == 2; }, 30000));
    EXPECT_NE(application.model(1), first);  // each window has its own model
    EXPECT_EQ(application.model(1)->selectedSection(), QStringLiteral("vessa"));

    // Files go to the window used last; here the new one.
    first->selectSection(QStringLiteral("photos"));
    application.openPaths({QStringLiteral("/tmp/a.vessa")});
    EXPECT_EQ(application.model(1)->openedPaths(), QStringList{QStringLiteral("/tmp/a.vessa")});
    EXPECT_EQ(first->selectedSection(), QStringLiteral("photos"));

    application.window(1)->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.windowCount() == 1; }, 30000));
    EXPECT_EQ(application.model(0), first);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
