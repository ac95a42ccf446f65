/*
 * Drives the window's QML by real mouse clicks, key presses and model calls, then checks the
 * result in the models, in the item tree, in screenshots and in the files left on disk. The first
 * fixture loads one view over one model; the second runs a whole application, whose windows come
 * from a registry file and a restoration folder. Tests read those files back through fresh store
 * or registry objects, or through a second application on the same folder, so a value kept only in
 * memory fails them. Interface changes arrive through the event loop, so a click or close is
 * normally followed by a wait on a condition before the expectations.
 */
#include "restoration/SceneSnapshotStore.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/SceneWindowRegistry.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "support/HangGuard.hpp"
#include "vessa/ui/VessaPageModel.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testing::findNamedItem;
using kestrune::testing::QmlTestHarness;
using kestrune::testing::TemporaryDirectory;
using WindowSection = SceneWindowModel::Section;

namespace {

// Snapshots are stored under this identifier plus ":root". Tests that read or prepare a stored
// snapshot must therefore have the model adopt this same value, or the two sides would look at
// different entries.
const std::string windowID = "0B6F1E52-7A4C-4D39-8E21-5C3A9F0D7B64";
// The sections' names in the views' object names, in display order.
const QString sectionKeys[] = {QStringLiteral("vessa"), QStringLiteral("photos"), QStringLiteral("collections")};

// One window's view over a real model whose restoration lives in a temporary folder.
class SceneWindow : public ::testing::Test {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so the tests may use the
    // harness without checking again that the view loaded.
    void SetUp() override {
        ASSERT_NE(harness_.load(QStringLiteral("SceneWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue(&model_)}}),
                  nullptr);
    }

    // Opens a new store on the model's folder, so the answer comes from what was saved and not
    // from the model's own state. Gives nullopt when no root snapshot can be loaded for the
    // window.
    std::optional<RestorationSection> rootSection() const {
        const auto root = SceneSnapshotStore(folder_ / "restoration").load(windowID + ":root", "");
        return root ? std::optional(root->section) : std::nullopt;
    }

    // The order matters: members are built from top to bottom and destroyed in reverse. The view
    // in the harness goes first, while the model it shows still exists; the model goes before the
    // intents it points to, and the folder is removed last.
    TemporaryDirectory folder_;
    KestruneIntentNavigation intents_;
    SceneWindowModel model_{folder_ / "restoration", &intents_};
    QmlTestHarness harness_;
};

// Some pixel of `item`'s area in `image` (a grab of its window) is drawn in `colour` over
// `background`: at least 60 % of the way from the one to the other, as the edges of thin lines
// blend, and close to that line (a colour with alpha is laid over the background first).
bool showsColour(const QImage& image, const QQuickItem* item, QColor colour, QColor background) {
    // Alpha moves the target towards the background: black at alpha 0.5 over white gives 127.5 in
    // each channel, which is what a solid area of that colour would look like in the grab.
    const double alpha = colour.alphaF();
    const double target[] = {background.red() + alpha * (colour.red() - background.red()),
                             background.green() + alpha * (colour.green() - background.green()),
                             background.blue() + alpha * (colour.blue() - background.blue())};
    const double from[] = {double(background.red()), double(background.green()), double(background.blue())};
    // Squared distance from background to target in RGB space. It is zero when the two are equal;
    // t then stays 0 below, so the function returns false, since such a colour can't be told from
    // the background.
    double length = 0;
    for (int c = 0; c < 3; ++c) length += (target[c] - from[c]) * (target[c] - from[c]);
    // Rounded outwards to take in partly covered edge pixels, then clipped to the image so that
    // each pixel read is a valid one. An item wholly outside the image leaves an empty area, and
    // the loops don't run.
    const QRect area = item->mapRectToScene(item->boundingRect()).toAlignedRect().intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            const double pixel[] = {double(seen.red()), double(seen.green()), double(seen.blue())};
            // Projects the pixel onto the line from background to target. From white to black, a
            // grey of 90 gives t = 165 / 255, about 0.65, and counts as the colour; a grey of 153
            // gives 0.4 and does not.
            double along = 0;
            for (int c = 0; c < 3; ++c) along += (pixel[c] - from[c]) * (target[c] - from[c]);
            const double t = length > 0 ? along / length : 0;
            // Squared distance of the pixel from its projection, which tells a blend of the two
            // colours from some other hue. Pure red between white and black has t of about 0.67,
            // but an off of 43350, far above the limit of 144.
            double off = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = pixel[c] - (from[c] + t * (target[c] - from[c]));
                off += d * d;
            }
            // The upper bound leaves room for a slight overshoot past the target, and the limit on
            // off allows 12 levels of distance from the line. One matching pixel is enough.
            if (t >= 0.6 && t <= 1.1 && off <= 12 * 12) return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(SceneWindow, EachSectionButtonShowsItsSectionAloneAndRecordsIt) {
    // Done before the first click because rootSection() looks the snapshot up under this
    // identifier.
    model_.adoptSceneIdentifier(QString::fromStdString(windowID));
    // Photos is the section of a new window; go elsewhere first so that each click changes it.
    for (const QString& key : {QStringLiteral("collections"), QStringLiteral("vessa"), QStringLiteral("photos")}) {
        SCOPED_TRACE(key.toStdString());
        // The view's keys double as the names of the stored sections, so one string picks the
        // button, the expected model section and the expected snapshot. The dereference relies on
        // each key being a known name.
        const RestorationSection wanted = *restorationSectionFromString(key.toStdString());
        harness_.click(harness_.item(QStringLiteral("sectionButton.") + key));
        ASSERT_TRUE(harness_.waitFor([&] { return model_.selectedSection() == SceneWindowModel::sectionOf(wanted); }));
        // Read without a further wait: the snapshot has to be stored by the time the model reports
        // the new section.
        EXPECT_EQ(rootSection(), wanted);
        for (const QString& other : sectionKeys) {
            QQuickItem* section = harness_.item(QStringLiteral("section.") + other);
            ASSERT_NE(section, nullptr);
            // Visibility and enabled state are checked apart, for all three sections, so a section
            // that is merely covered by the chosen one, or left enabled behind it, fails.
            EXPECT_EQ(section->isVisible(), other == key) << other.toStdString();
            EXPECT_EQ(section->isEnabled(), other == key) << other.toStdString();
            EXPECT_EQ(harness_.item(QStringLiteral("sectionButton.") + other)->property("selected").toBool(),
                      other == key);
        }
        const QImage shot = harness_.screenshot(QStringLiteral("scene-window-") + key);
        EXPECT_FALSE(kestrune::testing::isBlank(shot));
        EXPECT_TRUE(kestrune::testing::showsItem(shot, harness_.item(QStringLiteral("section.") + key)));
        EXPECT_TRUE(kestrune::testing::showsItem(shot, harness_.item(QStringLiteral("sectionButton.") + key)));
        // Every button shows its symbol over its title: the chosen one in the accent colour, the
        // others in the secondary one.
        const QPalette palette = QGuiApplication::palette();
        // Colours are taken from the running palette, not written out as numbers, so the
        // expectations follow the platform's theme.
        const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
        const QColor secondary = palette.color(QPalette::Active, QPalette::PlaceholderText);
        for (const QString& other : sectionKeys) {
            SCOPED_TRACE(other.toStdString());
            QQuickItem* symbol = harness_.item(QStringLiteral("sectionButton.") + other + QStringLiteral(".symbol"));
            QQuickItem* title = harness_.item(QStringLiteral("sectionButton.") + other + QStringLiteral(".title"));
            ASSERT_TRUE(symbol && title);
            // Compared in scene coordinates, because the two items may have different parents.
            // Touching edges are accepted.
            EXPECT_LE(symbol->mapRectToScene(symbol->boundingRect()).bottom(),
                      title->mapRectToScene(title->boundingRect()).top());
            QQuickItem* button = harness_.item(QStringLiteral("sectionButton.") + other);
            // Sampled 2 pixels in from the button's lower left corner, for each button by itself,
            // so the colour check works from the fill really drawn behind this symbol and title,
            // chosen or not.
            const QColor background = shot.pixelColor(button->mapToScene(QPointF(2, button->height() - 2)).toPoint());
            for (QQuickItem* part : {symbol, title}) {
                const std::string name = part->objectName().toStdString();
                EXPECT_TRUE(kestrune::testing::showsItem(shot, part)) << name;
                // The two checks are opposites: the chosen button must show the accent and no
                // trace of the secondary colour, the others the reverse. Checking only the
                // expected colour would let a part drawn in both pass.
                EXPECT_EQ(showsColour(shot, part, accent, background), other == key) << name;
                EXPECT_EQ(showsColour(shot, part, secondary, background), other != key) << name;
            }
        }
    }
}

TEST_F(SceneWindow, PhotosChosenAgainCountsAndAnyChoiceCancelsThePendingRequest) {
    model_.adoptSceneIdentifier(QString::fromStdString(windowID));
    // Leaves a request for Collections pending. The model must still be on Photos afterwards, or
    // the click below would be an arrival and not a reselection.
    intents_.post(KestruneIntentNavigation::Section{RestorationSection::collections}, "another window");
    ASSERT_EQ(model_.selectedSection(), WindowSection::Photos);

    QQuickItem* photos = harness_.item(QStringLiteral("sectionButton.photos"));
    harness_.click(photos);
    ASSERT_TRUE(harness_.waitFor([&] { return model_.photosReselectGeneration() == 1; }));
    // The click changed no section, yet it still has to drop the pending request: the user's own
    // choice outranks it.
    EXPECT_FALSE(intents_.request().has_value());

    // Arriving at Photos from elsewhere is not a reselection.
    harness_.click(harness_.item(QStringLiteral("sectionButton.collections")));
    harness_.click(photos);
    ASSERT_TRUE(harness_.waitFor([&] { return model_.selectedSection() == WindowSection::Photos; }));
    EXPECT_EQ(model_.photosReselectGeneration(), 1);
    // Now Photos is already showing, so this click counts and takes the generation from 1 to 2.
    harness_.click(photos);
    ASSERT_TRUE(harness_.waitFor([&] { return model_.photosReselectGeneration() == 2; }));
}

TEST_F(SceneWindow, ANewPresentationRevisionRebuildsThePhotosAndCollectionsPages) {
    model_.adoptSceneIdentifier(QString::fromStdString(windowID));
    auto* photos = harness_.item(QStringLiteral("page.photos"));
    auto* collections = harness_.item(QStringLiteral("page.collections"));
    // A QPointer turns null when its object is destroyed. The test can thus tell that the old
    // pages are really gone, which comparing addresses could not, as a new page might reuse the
    // old address.
    const QPointer<QObject> photosBefore = photos->property("item").value<QObject*>();
    const QPointer<QObject> collectionsBefore = collections->property("item").value<QObject*>();
    ASSERT_NE(photosBefore, nullptr);
    ASSERT_NE(collectionsBefore, nullptr);
    const QString identity = model_.libraryIdentity();

    model_.restoration()->restoration().incrementPresentationRevision();
    // The identity has to change at once, while the pages are replaced later by the event loop and
    // are waited for below.
    EXPECT_NE(model_.libraryIdentity(), identity);
    ASSERT_TRUE(harness_.waitFor([&] { return photosBefore.isNull() && collectionsBefore.isNull(); }));
    // The old page being gone is not enough: a new one must already stand in its place.
    EXPECT_NE(photos->property("item").value<QObject*>(), nullptr);
    EXPECT_NE(collections->property("item").value<QObject*>(), nullptr);
}

TEST_F(SceneWindow, AHiddenSectionTakesNoClick) {
    // A probe over the whole Collections section counts the clicks that reach it.
    QQmlComponent component(&harness_.engine());
    component.setData("import QtQuick\nMouseArea { anchors.fill: parent; property int clicks: 0; onClicked: clicks++ }",
                      QUrl());
    QQuickItem* collections = harness_.item(QStringLiteral("section.collections"));
    auto* probe = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(probe, nullptr) << component.errorString().toStdString();
    // The two parents do different work: the QObject parent takes ownership of the probe, which
    // create() leaves to the caller, and the visual parent is what anchors.fill measures against
    // and what decides visibility.
    probe->setParent(collections);
    probe->setParentItem(collections);

    ASSERT_EQ(model_.selectedSection(), WindowSection::Photos);
    // Sent to the window at the section's centre, not to the probe itself, so that the scene's own
    // event delivery decides who receives it while the section is hidden.
    QTest::mouseClick(harness_.window(), Qt::LeftButton, {}, collections->mapToScene(collections->boundingRect().center()).toPoint());
    QCoreApplication::processEvents();
    EXPECT_EQ(probe->property("clicks").toInt(), 0);

    // Counter-check: once the section shows, the same probe does count a click. Without this, the
    // zero above could just mean that the probe never works.
    harness_.click(harness_.item(QStringLiteral("sectionButton.collections")));
    ASSERT_TRUE(harness_.waitFor([&] { return collections->isVisible(); }));
    harness_.click(probe);
    ASSERT_TRUE(harness_.waitFor([&] { return probe->property("clicks").toInt() == 1; }));
}

TEST_F(SceneWindow, FilesOpenedBeforeTheIdentifierShowVessaAndStayThereOnceBound) {
    model_.openPaths({QStringLiteral("/tmp/missing.vessa")});
    // Opening files switches the section at once, even though the window has no identifier yet
    // under which it could be recorded.
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
    EXPECT_EQ(model_.openedPaths(), QStringList{QStringLiteral("/tmp/missing.vessa")});
    // The window's recorded section was Collections; the opened file wins when the window binds.
    SceneSnapshotStore(folder_ / "restoration")
        .save(SceneSnapshot::initial("", RestorationSection::collections), windowID + ":root");
    // Binding finds Collections stored under this identifier. The section chosen before binding
    // must survive, and must also replace the stored one, as rootSection() shows below.
    model_.adoptSceneIdentifier(QString::fromStdString(windowID));
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
    EXPECT_EQ(rootSection(), RestorationSection::vessa);
    ASSERT_TRUE(harness_.waitFor([&] { return harness_.item(QStringLiteral("section.vessa"))->isVisible(); }));
    model_.selectSection(static_cast<WindowSection>(7));  // not a section: ignored
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
}

// The program's windows over a temporary registry and restoration folder.
class KestruneApplicationWindows : public ::testing::Test {
protected:
    KestruneApplicationWindows() {
        engine_.addImportPath(QStringLiteral("qrc:/"));
        // Gathers QML warnings as text while a test runs. Tests that want a view free of them
        // expect the list to be empty at their end, and print it if it is not.
        QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& w : list) warnings_.append(w.toString());
        });
    }

    // Gives the same files and the same intents at each call, so a second application started in
    // one test finds what the first one left behind.
    KestruneApplication::Storage storage() {
        return {folder_ / "SceneWindows.json", folder_ / "restoration", &intents_};
    }

    // Waits until every window is on screen and bound to its identifier.
    static bool allBound(KestruneApplication& application) {
        // Exposure is awaited first, then the identifier, one window after another. Both waits run
        // the event loop; a timeout in either gives false, which callers should treat as fatal
        // before using identifiers.
        for (int i = 0; i < application.windowCount(); ++i) {
            if (!QTest::qWaitForWindowExposed(application.window(i), kestrune::testing::kHangGuardMs)) return false;
            if (!QTest::qWaitFor([&] { return !application.model(i)->sceneIdentifier().isEmpty(); }, kestrune::testing::kHangGuardMs)) return false;
        }
        return true;
    }

    TemporaryDirectory folder_;
    KestruneIntentNavigation intents_;
    QQmlEngine engine_;
    QStringList warnings_;
};

TEST_F(KestruneApplicationWindows, ARelaunchReopensEachWindowOnItsSection) {
    const QString wantedKeys[] = {QStringLiteral("collections"), QStringLiteral("vessa")};
    const WindowSection wanted[] = {WindowSection::Collections, WindowSection::Vessa};
    QStringList identifiers;
    {
        // The inner block ends this application before the next one starts, so the relaunch has
        // only the stored files to go by.
        KestruneApplication application(engine_, storage());
        ASSERT_TRUE(application.restoreWindows()) << application.loadErrors().toStdString();
        // With nothing stored yet, restoring still opens one window; the explicit openWindow()
        // call then makes the second.
        ASSERT_EQ(application.windowCount(), 1);
        ASSERT_NE(application.openWindow(), nullptr);
        ASSERT_TRUE(allBound(application));
        for (int i = 0; i < 2; ++i) identifiers.append(application.model(i)->sceneIdentifier());
        EXPECT_NE(identifiers[0], identifiers[1]);

        // Each window gets a section of its own, Collections for the first and Vessa for the
        // second, so a relaunch that swaps the windows or gives both one section is noticed.
        for (int i = 0; i < 2; ++i) {
            QQuickWindow* window = application.window(i);
            QQuickItem* button = findNamedItem(window->contentItem(), QStringLiteral("sectionButton.") + wantedKeys[i]);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
            ASSERT_TRUE(QTest::qWaitFor([&] { return application.model(i)->selectedSection() == wanted[i]; }, kestrune::testing::kHangGuardMs));
        }
    }

    KestruneApplication relaunched(engine_, storage());
    ASSERT_TRUE(relaunched.restoreWindows());
    ASSERT_EQ(relaunched.windowCount(), 2);
    ASSERT_TRUE(allBound(relaunched));
    for (int i = 0; i < 2; ++i) {
        // Compared index by index: the windows must come back in the order in which they were
        // opened, not just with the same set of identifiers.
        EXPECT_EQ(relaunched.model(i)->sceneIdentifier(), identifiers[i]);
        EXPECT_EQ(relaunched.model(i)->selectedSection(), wanted[i]);
        QQuickItem* section = findNamedItem(relaunched.window(i)->contentItem(), QStringLiteral("section.") + wantedKeys[i]);
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return section->isVisible(); }, kestrune::testing::kHangGuardMs));
    }
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(KestruneApplicationWindows, TheApplicationEndsWithNoPreviewJobOrDecodeRunning) {
    const QImage picture = QImage(QSize(1600, 1200), QImage::Format_RGB32);
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImage filled = picture;
        filled.fill(Qt::darkCyan);
        ASSERT_TRUE(filled.save(&buffer, "JPEG"));
    }
    const std::vector<std::uint8_t> bytes(encoded.begin(), encoded.end());
    // Remembered so the test can see the application put its own loads in place while it lives and
    // the previous ones return after it ends.
    ZorvaneSharePreviewViewLoads* outer = ZorvaneSharePreviewViewLoads::current();

    // The counters, like the encoded bytes, are captured by reference, so they are declared
    // outside the block and outlive the application and its jobs.
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> decodes{0};
    // Decodes asked for from outside the views' pool, as the prefetcher asks, until stopped.
    std::optional<Task<void>> prefetching;
    {
        KestruneApplication application(engine_, storage());
        ASSERT_TRUE(application.restoreWindows()) << application.loadErrors().toStdString();
        ASSERT_NE(ZorvaneSharePreviewViewLoads::current(), outer);
        // Every view worker busy decoding until stopped, and as many jobs again queued.
        for (std::size_t i = 0; i < 2 * ZorvaneSharePreviewViewLoads::workers; ++i) {
            ZorvaneSharePreviewViewLoads::pool().submit<void>([&] {
                ++started;
                try {
                    // A job may be stopped in two ways: the flag is seen between decodes, or a
                    // CancellationError comes out of a decode. The exception is swallowed so that
                    // both ways reach the count of ended jobs.
                    while (!isCurrentTaskCancelled()) {
                        ZorvaneSharePreviewImages::decodeOnPool(bytes, 768);
                        ++decodes;
                    }
                } catch (const CancellationError&) {
                }
                ++ended;
            });
        }
        prefetching.emplace([&] {
            // This loop has no exit of its own and ends only when something in it throws, as on
            // cancellation. The task lies outside the block, so its decodes can still be going on
            // while the application shuts down.
            for (;;) {
                checkCancellation();
                ZorvaneSharePreviewImages::decodeOnPool(bytes, std::nullopt);
            }
        });
        // Waits until every worker is held and at least one decode has finished. Leaving the block
        // earlier could end the application before any work had begun, and would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return started == int(ZorvaneSharePreviewViewLoads::workers) && decodes > 0; }, kestrune::testing::kHangGuardMs));
    }
    // The running jobs were stopped and waited for, the queued ones never ran.
    EXPECT_EQ(started.load(), int(ZorvaneSharePreviewViewLoads::workers));
    // Checked straight after the block, without waiting: equal counts mean that the application's
    // end did not return before the running jobs had finished.
    EXPECT_EQ(ended.load(), started.load());
    EXPECT_EQ(ZorvaneSharePreviewViewLoads::current(), outer);
    prefetching.reset();
}

TEST_F(KestruneApplicationWindows, NewWindowShortcutOpensAnotherSceneAndClosingOneForgetsIt) {
    KestruneApplication application(engine_, storage());
    ASSERT_TRUE(application.restoreWindows()) << application.loadErrors().toStdString();
    SceneWindowModel* first = application.model(0);
    QQuickWindow* window = application.window(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kestrune::testing::kHangGuardMs));
    window->requestActivate();

    // Sent as a key press to the window, so the test covers the shortcut's wiring as well as the
    // opening of a window.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.windowCount() == 2; }, kestrune::testing::kHangGuardMs));
    EXPECT_NE(application.model(1), first);  // each window has its own model
    ASSERT_TRUE(allBound(application));
    // A separate registry object reads the file, which shows that the second window is already
    // recorded while the application is still running.
    EXPECT_EQ(SceneWindowRegistry(folder_ / "SceneWindows.json").restore().size(), 2u);

    // Files go to the window used last; here the new one.
    first->selectSection(WindowSection::Photos);
    application.openPaths({QStringLiteral("/tmp/kestrune-missing/a.vessa")});
    // The new window's workspace takes the file (and reports that it is not there).
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.workspace(1)->hasLastError(); }, kestrune::testing::kHangGuardMs));
    EXPECT_THAT(application.workspace(1)->lastError().toStdString(), ::testing::HasSubstr("a.vessa"));
    EXPECT_FALSE(application.workspace(0)->hasLastError());
    EXPECT_EQ(application.model(1)->selectedSection(), WindowSection::Vessa);
    EXPECT_EQ(first->selectedSection(), WindowSection::Photos);

    // Taken before the close, since the window's model can't be asked for it afterwards.
    const QString closed = application.model(1)->sceneIdentifier();
    application.window(1)->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.windowCount() == 1; }, kestrune::testing::kHangGuardMs));
    EXPECT_EQ(application.model(0), first);
    // Read from the file again: the closed window's entry must be gone and the other kept, or the
    // next start would reopen the wrong windows.
    const auto remaining = SceneWindowRegistry(folder_ / "SceneWindows.json").restore();
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_NE(QString::fromStdString(remaining[0]), closed);
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(KestruneApplicationWindows, AFileThatIsNoArchiveShowsItsErrorAcrossTheTopOfTheWindow) {
    const std::filesystem::path zip = folder_ / "Holiday.zip";
    // An existing file with two bytes of content and a .zip name. The message expected below
    // speaks of the extension, not of a missing file or of its content.
    kestrune::testing::writeFile(zip, std::string("PK"));
    KestruneApplication application(engine_, storage());
    ASSERT_TRUE(application.restoreWindows()) << application.loadErrors().toStdString();
    ASSERT_TRUE(allBound(application));
    QQuickWindow* window = application.window(0);

    application.openPaths({QString::fromStdString(zip.string())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.workspace(0)->hasLastError(); }, kestrune::testing::kHangGuardMs));
    QQuickItem* banner = findNamedItem(window->contentItem(), QStringLiteral("vessaErrorBanner"));
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, kestrune::testing::kHangGuardMs));
    const QRectF area = banner->mapRectToScene(banner->boundingRect());
    // Together the two bounds require the banner to lie wholly within the window's height, so its
    // text and close button are not cut off.
    EXPECT_GE(area.top(), 0);
    EXPECT_LE(area.bottom(), window->height());
    EXPECT_EQ(findNamedItem(window->contentItem(), QStringLiteral("vessaErrorBanner.text"))->property("text").toString(),
              QStringLiteral("Could not open .vessa: file extension is not .vessa"));
    // The sharing model's line, when it shows as well, lies below it.
    if (QQuickItem* shareBanner = findNamedItem(window->contentItem(), QStringLiteral("errorBanner"));
        shareBanner && shareBanner->isVisible()) {
        EXPECT_FALSE(shareBanner->mapRectToScene(shareBanner->boundingRect()).intersects(area));
    }
    // The sections start below it, so it hides nothing of the Vessa page.
    QQuickItem* vessa = findNamedItem(window->contentItem(), QStringLiteral("section.vessa"));
    EXPECT_GE(vessa->mapToScene(QPointF(0, 0)).y(), area.bottom());
    const QImage shot = window->grabWindow();
    // QImage::save() doesn't create missing folders, so the directory is made first.
    QDir().mkpath(kestrune::testing::screenshotDirectory());
    shot.save(kestrune::testing::screenshotDirectory() + QStringLiteral("/scene-window-vessa-error.png"));
    EXPECT_TRUE(kestrune::testing::showsItem(shot, banner));

    QQuickItem* close = findNamedItem(window->contentItem(), QStringLiteral("vessaErrorBanner.close"));
    QTest::mouseClick(window, Qt::LeftButton, {}, close->mapToScene(close->boundingRect().center()).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }, kestrune::testing::kHangGuardMs));
    // Closing the banner has to clear the error in the workspace too; hiding the item alone would
    // leave the two out of step.
    EXPECT_FALSE(application.workspace(0)->hasLastError());
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(KestruneApplicationWindows, TheFirstCloseEndsTheWindowAtEachPointOfStartUp) {
    struct Point {
        const char* name;
        std::function<bool(KestruneApplication&)> reached;
    };
    // Ordered from the earliest moment of start-up to the latest. The first condition is true at
    // once, so qWaitFor returns without running the event loop and the close reaches a window that
    // has had no time to draw.
    const std::vector<Point> points = {
        {"shown, not drawn yet", [](KestruneApplication&) { return true; }},
        {"drawn, before it knows its identifier", [](KestruneApplication& a) { return a.window(0)->isExposed(); }},
        {"bound to its identifier and restoration", [](KestruneApplication& a) { return !a.model(0)->sceneIdentifier().isEmpty(); }},
        {"after the permission refresh", [](KestruneApplication& a) { return a.workspace(0)->permission() != "notDetermined"; }},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        // A new application for each point, on the same storage. The previous round closed the
        // last window, so this also needs a start after that to open one window again.
        KestruneApplication application(engine_, storage());
        ASSERT_TRUE(application.restoreWindows()) << application.loadErrors().toStdString();
        ASSERT_EQ(application.windowCount(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return point.reached(application); }, kestrune::testing::kHangGuardMs));
        // Closed exactly once: the count must reach zero without a second attempt. The check is
        // not fatal, so the remaining points are still tried after a failure.
        application.window(0)->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return application.windowCount() == 0; }, kestrune::testing::kHangGuardMs));
    }
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(KestruneApplicationWindows, WindowsOpenedTogetherDoNotHideOneAnother) {
    // Two windows open at the last quit: restored, the second must not lie exactly over the first,
    // or closing it looks like a close that did nothing.
    SceneWindowRegistry previous(folder_ / "SceneWindows.json");
    // Leaves two entries in the registry file: the window that restoring gives for an empty
    // registry, and one opened on top of it.
    previous.restore();
    previous.openNewWindow();
    KestruneApplication application(engine_, storage());
    ASSERT_TRUE(application.restoreWindows()) << application.loadErrors().toStdString();
    ASSERT_EQ(application.windowCount(), 2);
    ASSERT_TRUE(allBound(application));
    QQuickWindow* first = application.window(0);
    QQuickWindow* second = application.window(1);
    EXPECT_NE(second->position(), first->position());
    // Moved both to the right and down, so the title bar and left edge of the window beneath stay
    // in reach.
    EXPECT_GT(second->x(), first->x());
    EXPECT_GT(second->y(), first->y());
    // A new window steps on from the last one.
    ASSERT_NE(application.openWindow(), nullptr);
    QQuickWindow* third = application.window(2);
    EXPECT_GT(third->x(), second->x());
    EXPECT_GT(third->y(), second->y());
    for (QQuickWindow* window : {first, second, third}) {
        ASSERT_NE(window->screen(), nullptr);
        // Only the top left corner has to be on the screen; a window may still reach past the
        // right or bottom edge.
        EXPECT_TRUE(window->screen()->availableGeometry().contains(window->geometry().topLeft()));
    }

    // Each close ends the window it was meant for.
    const QString firstIdentifier = application.model(0)->sceneIdentifier();
    // Both closes are sent before any wait, so the second arrives while the first may still be in
    // progress. The identifier taken above then shows that the survivor is the first window and
    // not just any one.
    third->close();
    second->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.windowCount() == 1; }, kestrune::testing::kHangGuardMs));
    EXPECT_EQ(application.model(0)->sceneIdentifier(), firstIdentifier);
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}
