#pragma once

#include "platform/crypto/Uuid.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/HangGuard.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"
#include "support/ui/FileDialogDriver.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QFileDialog>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testing {

namespace fs = std::filesystem;

// The archive tab's views over a real view model: the folder library on a temporary root
// (authorized unless a test says otherwise), the real image decoder, real archives, and every
// application folder and the user defaults below the temporary root.
class VessaViewTest : public ::testing::Test {
protected:
    VessaViewTest() : folderLibrary(roots.root() / "library"), library(folderLibrary), images(folderLibrary) {
        fs::create_directories(outputFolder);
        folderLibrary.setAuthorizationStatus(PhotoAuthorizationStatus::authorized);
    }
    ~VessaViewTest() override {
        // The views go before the model they show, and the run before the library it uses.
        harness.reset();
        model.reset();
    }

    std::unique_ptr<VessaPageModel> makeModel() {
        auto made = std::make_unique<VessaPageModel>(library, images);
        made->setHandOffInterval(0);
        made->refreshPermission();
        return made;
    }

    // A new view model and the home view over it, in a window of its own.
    void loadHome() {
        harness.reset();
        model = makeModel();
        harness = std::make_unique<QmlTestHarness>();
        VessaPageModel::installImageProvider(harness->engine());
        // In a window from the start, as the application's window holds it.
        QQuickWindow* window = harness->loadSource(R"(
            import QtQuick
            import Kestrune.Ui

            Window {
                id: window
                required property VessaPageModel viewModel
                width: 760
                height: 600

                // The tab's error banner across the top, as the application's window has it.
                VessaErrorBanner {
                    id: banner
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    height: implicitHeight
                    viewModel: window.viewModel
                }
                VessaHomeView {
                    anchors.top: banner.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    viewModel: window.viewModel
                }
            })",
                                                   {{QStringLiteral("viewModel"), QVariant::fromValue(model.get())}});
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kestrune::testing::kHangGuardMs));
    }

    // The item named `name`: the one shown when several carry the name (the task sheet's stages
    // are all built, one shown at a time), else the first.
    QQuickItem* find(const QString& name) const {
        QQuickItem* first = nullptr;
        QQuickItem* visible = nullptr;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at || visible) return;
            if (at->objectName() == name) {
                if (!first) first = at;
                if (at->isVisible()) visible = at;
            }
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        if (harness && harness->window()) walk(harness->window()->contentItem());
        return visible ? visible : first;
    }
    QQuickItem* item(const QString& name) const {
        QQuickItem* found = find(name);
        if (!found) ADD_FAILURE() << "no item named " << name.toStdString();
        return found;
    }
    // Present and seen: the item exists and it and every item above it are visible.
    bool shown(const QString& name) const {
        const QQuickItem* found = find(name);
        return found && found->isVisible();
    }
    QString text(const QString& name) const {
        const QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // The text as the user reads it: "&&" in a button's text shows as "&".
    QString label(const QString& name) const { return text(name).replace(QStringLiteral("&&"), QStringLiteral("&")); }
    bool enabled(const QString& name) const {
        const QQuickItem* found = item(name);
        return found && found->isEnabled();
    }
    // Clicks where the item is drawn: the layouts are settled first (grabbing a frame polishes
    // them), since a section shown a moment ago may not have its place yet.
    void click(const QString& name) {
        (void)harness->window()->grabWindow();
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr);
        ASSERT_TRUE(found->isVisible()) << name.toStdString();
        harness->click(found);
    }
    // An object of the view that is no item (a dialog, the task sheet), by its objectName.
    QObject* object(const QString& name) const {
        QObject* found = harness->root() ? harness->root()->findChild<QObject*>(name) : nullptr;
        if (!found) ADD_FAILURE() << "no object named " << name.toStdString();
        return found;
    }
    bool sheetOpen() const {
        const QObject* sheet = object(QStringLiteral("taskSheet"));
        return sheet && sheet->property("opened").toBool();
    }
    // In the open chooser `chooserName`: to `folder` in its dialog, and Choose there.
    void chooseFolder(const QString& chooserName, const fs::path& folder) {
        QFileDialog* dialog = FileDialogDriver::waitForDialog(object(chooserName));
        ASSERT_NE(dialog, nullptr);
        FileDialogDriver driver(dialog);
        ASSERT_TRUE(driver.goTo(folder));
        ASSERT_TRUE(driver.accept());
    }

    // In the open chooser `chooserName`: to the files' folder in its dialog, each file clicked
    // (Ctrl held from the second on), and Open.
    void chooseFiles(const QString& chooserName, const std::vector<fs::path>& files) {
        ASSERT_FALSE(files.empty());
        QFileDialog* dialog = FileDialogDriver::waitForDialog(object(chooserName));
        ASSERT_NE(dialog, nullptr);
        FileDialogDriver driver(dialog);
        ASSERT_TRUE(driver.goTo(files.front().parent_path()));
        QStringList names;
        for (const fs::path& file : files) names.append(QString::fromStdString(file.filename().string()));
        ASSERT_TRUE(driver.select(names));
        ASSERT_TRUE(driver.accept());
    }

    // In the open picker `pickerName`, clicks the assets `localIdentifiers` in that order, then
    // "Add".
    void pickInPicker(const QString& pickerName, const std::vector<std::string>& localIdentifiers) {
        QObject* picker = object(pickerName);
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(waitFor([&] { return picker->property("visible").toBool(); }));
        for (const std::string& id : localIdentifiers) {
            QQuickItem* tile = nullptr;
            ASSERT_TRUE(waitFor([&] {
                for (int index = 0; !tile; ++index) {
                    QQuickItem* candidate = find(QStringLiteral("pickerTile.") + QString::number(index));
                    if (!candidate) break;
                    if (candidate->isVisible() && candidate->property("localIdentifier").toString().toStdString() == id) {
                        tile = candidate;
                    }
                }
                return tile != nullptr;
            })) << "no tile for " << id;
            click(tile->objectName());
        }
        click(QStringLiteral("pickerConfirm"));
        ASSERT_TRUE(waitFor([&] { return !picker->property("visible").toBool(); }));
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, static_cast<int>(kHangGuard.count()));
    }
    bool waitForStage(VessaTaskStage stage) const {
        return waitFor([&] { return model->currentTask() && model->currentTask()->stage == stage; });
    }

    std::pair<fs::path, fs::path> writePair(const fs::path& folder, const std::string& base) {
        return writeLivePhotoPair(folder, base);
    }

    // A Live Photo in the library whose photo, a real JPEG of four coloured quarters, is named
    // `photoName`.
    std::string addLivePhoto(const std::string& photoName = "IMG_0001.JPG") {
        const fs::path folder = roots.root() / "camera" / Uuid::random().toString();
        fs::create_directories(folder);
        const std::string id = Uuid::random().toString();
        const fs::path photo = folder / "source.JPG";
        const fs::path movie = folder / "source.MOV";
        writeFile(photo, jpegPicture(quarteredPicture(QSize(320, 240)), 1, id));
        writeFile(movie, livePhotoMovie(id, std::nullopt, 64 * 1024));
        AssetCreationRequest request;
        request.creationDate = Date{1622541600};
        request.resources = {
            {AssetResourceType::photo, photo, photoName, "public.jpeg"},
            {AssetResourceType::pairedVideo, movie, "IMG_0001.MOV", "com.apple.quicktime-movie"}};
        return folderLibrary.createAsset(request);
    }

    fs::path makeArchive(const fs::path& destination) {
        return writeVerifiedArchive(roots.root() / "archive-sources", destination);
    }
    static std::vector<std::string> names(const fs::path& folder) { return entryNames(folder); }
    static void expectVerifies(const fs::path& archive) { expectArchiveVerifies(archive); }

    static QUrl urlOf(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

    RedirectedRoots roots;
    FolderPhotoLibrary folderLibrary;
    HookedPhotoLibrary library;
    LibraryImageManager images;
    const fs::path outputFolder = roots.root() / "Out";
    std::unique_ptr<VessaPageModel> model;
    std::unique_ptr<QmlTestHarness> harness;
};

}  // namespace kestrune::testing
