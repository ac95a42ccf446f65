#pragma once

#include "photos/LibraryAlbumFilterStore.hpp"
#include "photos/ui/PhotosRootModel.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/ui/ItemModelChecks.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/RecordingImmersivePresenter.hpp"
#include "support/ui/SignedInShareFixture.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

// The Photos page's model over the real sharing model signed in to the test server as "acct-1",
// whose space "s-1" holds the library; the window's restoration bound and active for the account,
// a recording viewer, and delayed steps moved by hand.
class PhotosRootFixture : public SignedInShareFixture {
protected:
    ~PhotosRootFixture() override {
        page.reset();
        restoration.reset();
    }

    // A photo in the library; `order` is its capture time, so the list is in the order added.
    void addPhoto(const std::string& id, const std::string& kind = "file", const std::string& mime = "image/jpeg") {
        library().addItem("s-1", {{"id", id},
                                  {"kind", kind},
                                  {"name", id + (mime == "video/mp4" ? ".mp4" : ".jpg")},
                                  {"mime", mime},
                                  {"media_type", mime == "video/mp4" ? "video" : "still"},
                                  {"size", 1000 + nextTime},
                                  {"preview_revision", 3},
                                  {"capture_time", ++nextTime},
                                  {"created_at", 2000 - nextTime}});
    }
    ZorvaneLibraryServerState& library() { return libraries.library("acct-1"); }

    // The window's restoration for `scene`, active for acct-1. With `onDisk`, the account's snapshot
    // was saved before with `edit` applied, as a relaunched window finds it.
    void openWindow(const std::string& scene, bool onDisk = false,
                    const std::function<void(SceneSnapshot&)>& edit = {}) {
        page.reset();
        if (onDisk) {
            SceneRestorationModel earlier(roots.root() / "restoration");
            earlier.restoration().bind(scene);
            earlier.restoration().activate("acct-1");
            earlier.restoration().update("acct-1", [&](SceneSnapshot& snapshot) {
                snapshot.photoColumns = 4;  // something to save, whatever `edit` does
                if (edit) edit(snapshot);
            });
        }
        restoration = std::make_unique<SceneRestorationModel>(roots.root() / "restoration");
        restoration->restoration().bind(scene);
        restoration->restoration().activate("acct-1");
        if (!onDisk && edit) restoration->restoration().update("acct-1", edit);
    }
    PhotosRootModel& makePage() {
        modelChecks.clear();
        page = std::make_unique<PhotosRootModel>(*model, *restoration, presenter, defaults, &scheduler);
        modelChecks.watch({page->cells(), page->upload()->targets(), page->topBar()->albumFilterSheet(),
                           page->topBar()->selectionAlbums(), page->itemActions()->otherAlbums(),
                           page->itemActions()->personalAlbums()});
        page->setContentSize({390, 844});
        return *page;
    }
    // A page that ran its first load to the end.
    PhotosRootModel& loadedPage() {
        makePage().appear();
        waitIdle();
        return *page;
    }
    void waitIdle() {
        ASSERT_TRUE(waitFor([&] { return !page->loading() && !model->hasRunningWork(); }));
        settle();
    }
    std::size_t photoRequests() { return server.http().requestsTo("GET", "/api/library/photos").size(); }
    std::vector<std::string> shownIDs() const {
        std::vector<std::string> ids;
        for (const auto& item : page->items()) ids.push_back(item.id);
        return ids;
    }
    // The page's view, 402 × 600 points, once its grid holds every row; null when it does not load.
    std::unique_ptr<QmlTestHarness> showRootView() {
        auto view = std::make_unique<QmlTestHarness>();
        if (!view->load("PhotosRootView", {{"viewModel", QVariant::fromValue(page.get())},
                                              {"implicitWidth", 402},
                                              {"implicitHeight", 600}}))
            return nullptr;
        const bool ready = view->waitFor([&] {
            QQuickItem* grid = view->find("photos.grid");
            return grid && grid->property("cellCount").toInt() == page->cells()->rowCount();
        });
        if (!ready) return nullptr;
        QTest::qWait(0);
        return view;
    }
    const SceneSnapshot& snapshot() const { return restoration->restoration().snapshot(); }

    std::int64_t nextTime = 100;
    RecordingImmersivePresenter presenter;
    ManualStepScheduler scheduler;
    std::unique_ptr<SceneRestorationModel> restoration;
    std::unique_ptr<PhotosRootModel> page;
    ItemModelChecks modelChecks;
};

}  // namespace kestrune::testing
