#pragma once

#include "collections/ui/CollectionsRootModel.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "support/ui/ItemModelChecks.hpp"
#include "support/ui/RecordingImmersivePresenter.hpp"
#include "support/ui/SignedInShareFixture.hpp"

#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

// The Collections page's model over the real sharing model signed in to the test server as
// "acct-1": a personal vault with the albums "a1" (two photos), "a2" (empty) and "a3" (one
// photo), the space "s-1" that the sign-in made and a shared album "g-1", one recent upload; the
// window's restoration bound and active for the account, and a recording viewer.
class CollectionsRootFixture : public SignedInShareFixture {
protected:
    void SetUp() override {
        SignedInShareFixture::SetUp();
        libraries.addSpace("acct-1", "g-1", "Trips", "editor", "Album");
        libraries.addSpace("acct-1", "f-1", "Documents", "owner", "files");
        ZorvaneLibraryServerState& server = library();
        server.setPersonalVault("vault", "a1");
        server.addPersonalAlbum("a1", "Summer");
        server.addPersonalAlbum("a2", "Empty");
        server.addPersonalAlbum("a3", "Winter");
        for (const std::string id : {"p1", "p2", "p3"}) {
            server.addItem("s-1", {{"id", id}, {"kind", "file"}, {"name", id + ".jpg"}, {"mime", "image/jpeg"}});
        }
        server.addItemToPersonalAlbum("a1", "p1");
        server.addItemToPersonalAlbum("a1", "p2");
        server.addItemToPersonalAlbum("a3", "p3");
        server.setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                               {"people_mode", "cloud"}});
        server.addPerson({{"id", "person-1"}, {"name", "Ada"}, {"pinned", 0}, {"face_count", 3}});
        server.addCluster("c-1", 48.85, 2.35, 4, "p1");
        // The model's own list of spaces, as a refresh would have left it.
        bool spacesLoaded = false;
        model->loadSpaces([&](std::exception_ptr error) { spacesLoaded = !error; });
        ASSERT_TRUE(waitFor([&] { return spacesLoaded && !model->hasRunningWork(); }));
        openWindow("scene-1");
    }
    ~CollectionsRootFixture() override {
        page.reset();
        restoration.reset();
    }

    ZorvaneLibraryServerState& library() { return libraries.library("acct-1"); }

    // The window's restoration for `scene`, active for acct-1, with `edit` applied to its snapshot.
    void openWindow(const std::string& scene, const std::function<void(SceneSnapshot&)>& edit = {}) {
        page.reset();
        restoration = std::make_unique<SceneRestorationModel>(roots.root() / "restoration");
        restoration->restoration().bind(scene);
        restoration->restoration().activate("acct-1");
        if (edit) restoration->restoration().update("acct-1", edit);
    }
    // `steps`: the page's delayed steps on a clock the test moves; none: the event loop's.
    CollectionsRootModel& makePage(DelayedStepScheduler* steps = nullptr) {
        page = std::make_unique<CollectionsRootModel>(*model, *restoration, presenter, steps);
        watchLists();
        return *page;
    }
    // Qt's checks on the page's lists, for as long as the page lives.
    void watchLists() {
        modelChecks.clear();
        modelChecks.watch({page->pinned(), page->peopleStrip(), page->albums(), page->recentList()->cells(), page->links()});
    }
    // A page shown for the first time, its load (and the covers and map after it) run to the end.
    CollectionsRootModel& loadedPage() {
        makePage().appear();
        waitIdle();
        return *page;
    }
    void waitIdle() {
        ASSERT_TRUE(waitFor([&] { return !page->loading() && !model->hasRunningWork() && !model->isBusy(); }));
        settle();
    }
    std::size_t requests(std::string_view method, std::string_view path) {
        return server.http().requestsTo(method, path).size();
    }
    // The paths of the requests that went to the personal albums' items, in the order received.
    std::vector<std::string> coverRequests() {
        std::vector<std::string> paths;
        for (const auto& request : server.http().requests()) {
            if (request.path.rfind("/api/library/personal-albums/", 0) == 0) paths.push_back(request.path);
        }
        return paths;
    }
    std::vector<std::string> albumTitles() const {
        std::vector<std::string> titles;
        for (const auto& row : page->albums()->rows()) titles.push_back(row.title);
        return titles;
    }
    const SceneSnapshot& snapshot() const { return restoration->restoration().snapshot(); }

    RecordingImmersivePresenter presenter;
    std::unique_ptr<SceneRestorationModel> restoration;
    std::unique_ptr<CollectionsRootModel> page;
    ItemModelChecks modelChecks;
};

}  // namespace kestrune::testing
