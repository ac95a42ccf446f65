/*
 * Opens, finds and closes the program's windows. openScene() builds the models of a window, passes
 * them to the QML component as initial properties, and stores models and window together in
 * scenes_, in opening order. Requests from the instance channel and the intent service arrive as
 * signals wired by serve() and mostly go to a window found by identifier or by lastActive_, some
 * of them opening a new one when neither fits. A window that hides is removed from scenes_ in a
 * later event-loop turn by closeScene(). Once loadErrors_ holds text, no further window is made.
 */
#include "app/ui/KestruneApplication.hpp"

#include "app/KestruneLivePhotoContext.hpp"
#include "app/ui/InstanceChannel.hpp"
#include "app/ui/KestruneAlbumChooserModel.hpp"
#include "app/ui/KestruneIntentNotice.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewMemoryWatch.hpp"
#include "platform/photos/PhotoLibrary.hpp"
#include "platform/ui/LibraryImageManager.hpp"
#include "platform/photos/ProcessPhotoLibrary.hpp"
#include "app/ui/ApplicationShareServices.hpp"
#include "share-client/ZorvaneDownloadedOriginals.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "vessa/ui/VessaPageModel.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace kestrune {

KestruneApplication::KestruneApplication(QQmlEngine& engine, Storage storage, QObject* parent)
    : QObject(parent),
      engine_(engine),
      storage_(std::move(storage)),
      registry_(storage_.windowsFile),
      component_(std::make_unique<QQmlComponent>(&engine, QUrl(QStringLiteral("qrc:/Kestrune/Ui/SceneWindow.qml")),
                                                 QQmlComponent::PreferSynchronous)),
      downloadSweep_([] { ZorvaneDownloadedOriginals::sweep(); }) {
    // A QML file that does not compile is noted here instead of thrown; restoreWindows() and
    // openWindow() then fail at once.
    if (component_->isError()) {
        for (const auto& error : component_->errors()) loadErrors_ += error.toString() + QLatin1Char('\n');
    }
    VessaPageModel::installImageProvider(engine_);
    new ZorvaneSharePreviewMemoryWatch(this);
}

KestruneApplication::KestruneApplication(QQmlEngine& engine, QObject* parent)
    : KestruneApplication(engine, Storage{}, parent) {}

KestruneApplication::~KestruneApplication() {
    // Windows go before their models, and all of them before the component and the engine.
    for (auto& scene : scenes_) scene.window.reset();
    // The registry is not told of these closes, unlike in closeScene(), so windows open at quit
    // are not recorded as closed.
    scenes_.clear();
    // Goes after the workspaces that were built on it.
    images_.reset();
}

PhotoLibrary& KestruneApplication::photoLibrary() {
    return storage_.library ? *storage_.library : processPhotoLibrary();
}

std::unique_ptr<VessaPageModel> KestruneApplication::makeWorkspace() {
    PhotoLibrary* library = storage_.library;
    if (!library) {
        try {
            library = &processPhotoLibrary();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kestrune: the photo library cannot be used: %s\n", error.what());
            return nullptr;
        }
    }
    // One image manager serves every workspace, so it is made once and kept until the destructor.
    if (!images_) images_ = std::make_unique<LibraryImageManager>(*library);
    return std::make_unique<VessaPageModel>(*library, *images_);
}

bool KestruneApplication::restoreWindows() {
    if (!loadErrors_.isEmpty()) return false;
    for (const std::string& identifier : registry_.restore()) {
        if (!openScene(identifier)) return false;
    }
    return true;
}

SceneWindowModel* KestruneApplication::openWindow() {
    if (!loadErrors_.isEmpty()) return nullptr;
    return openScene(registry_.openNewWindow());
}

// Until the created object has been checked, the models live in locals, so a failure frees them
// and leaves scenes_ untouched. After that, ownership moves into a Scene in one step.
SceneWindowModel* KestruneApplication::openScene(const std::string& identifier) {
    if (!loadErrors_.isEmpty()) return nullptr;
    auto workspace = makeWorkspace();
    auto model = std::make_unique<SceneWindowModel>(storage_.restorationDirectory, storage_.intents, storage_.startupLog);
    if (workspace) model->setWorkspace(*workspace);
    auto share = std::make_unique<ShareViewModel>(storage_.share ? *storage_.share : applicationShareServices());
    model->setShareModel(*share);
    auto notice = std::make_unique<KestruneIntentNotice>();
    auto chooser = std::make_unique<KestruneAlbumChooserModel>(model->delayedSteps());
    QVariantMap properties{{QStringLiteral("viewModel"), QVariant::fromValue(model.get())},
                           {QStringLiteral("intentNotice"), QVariant::fromValue(notice.get())},
                           {QStringLiteral("albumChooser"), QVariant::fromValue(chooser.get())}};
    if (workspace) properties.insert(QStringLiteral("workspace"), QVariant::fromValue(workspace.get()));
    QObject* object = component_->createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        // Deleted while the models handed to it still exist; deleting null does nothing.
        delete object;
        for (const auto& error : component_->errors()) loadErrors_ += error.toString() + QLatin1Char('\n');
        // A root object of another type brings no component errors. Without this text loadErrors_
        // would stay empty, and the failure would look like a successful load.
        if (loadErrors_.isEmpty()) loadErrors_ = QStringLiteral("SceneWindow.qml did not make a window\n");
        return nullptr;
    }
    // The Scene's unique_ptr is to be the sole owner, so the JavaScript garbage collector must not
    // delete the window.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    connect(model.get(), &SceneWindowModel::newWindowRequested, this, [this] { openWindow(); });
    connect(window, &QWindow::visibilityChanged, this, &KestruneApplication::followBackground);
    connect(window, &QQuickWindow::activeChanged, this, [this, window] {
        if (window->isActive()) lastActive_ = window;
    });
    // The delay matters: closing in the handler itself would delete the window while it is still
    // emitting this signal.
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        // A closed window is hidden; let go of it once the close has finished.
        if (!visible) QTimer::singleShot(0, this, [this, window] { closeScene(window); });
    });
    auto* created = model.get();
    created->attachWindow(*window);
    placeBesideOthers(*window);
    scenes_.push_back({identifier, std::move(workspace), std::move(share), std::move(model), std::move(notice),
                       std::move(chooser), std::unique_ptr<QQuickWindow>(window)});
    // Counts as used last right away, so files that arrive before the desktop has activated it
    // still go here.
    lastActive_ = window;
    window->show();
    // The window learns its identifier once it is on screen, as a restored window would.
    QTimer::singleShot(0, created, [created, identifier] {
        // The timer is bound to the model and does not fire once that is gone. It holds a copy of
        // the identifier, since the caller's string may not last until then.
        created->adoptSceneIdentifier(QString::fromStdString(identifier));
    });
    return created;
}

void KestruneApplication::placeBesideOthers(QQuickWindow& window) const {
    const QQuickWindow* previous = nullptr;
    for (const Scene& scene : scenes_) {
        // The loop runs on to the end, so the visible window opened last wins.
        if (scene.window && scene.window->isVisible()) previous = scene.window.get();
    }
    if (!previous) return;
    constexpr int step = 32;
    QPoint position = previous->position() + QPoint(step, step);
    if (const QScreen* screen = previous->screen()) {
        // Back to the corner once the window would leave the screen; one larger than the screen
        // steps on while its corner still shows.
        const QRect available = screen->availableGeometry();
        const bool fitsOnScreen = window.width() <= available.width() && window.height() <= available.height();
        // On a 1920 by 1080 area at the origin, an 800 by 600 window meant for (1132, 492) would
        // reach x 1932, so it goes to the corner. An oversized one can never fit, so just its
        // corner is tested, against the area less 32 pixels on the right and bottom.
        const bool staysOnScreen = fitsOnScreen ? available.contains(QRect(position, window.size()))
                                                : available.adjusted(0, 0, -step, -step).contains(position);
        if (!staysOnScreen) position = available.topLeft();
    }
    window.setPosition(position);
}

void KestruneApplication::followBackground() {
    // With two windows, minimising one leaves this false and minimising the second makes it true.
    // It is also true when there are no windows.
    const bool background = std::all_of(scenes_.begin(), scenes_.end(), [](const Scene& scene) {
        // reset() empties the pointer before it deletes the window, so a signal sent during the
        // deletion finds null here.
        if (!scene.window) return true;  // going away
        const auto visibility = scene.window->visibility();
        return visibility == QWindow::Minimized || visibility == QWindow::Hidden;
    });
    // Acts just on the change into the background, not on each further signal while there.
    if (background && !inBackground_) ZorvaneSharePreviewImages::shared().handleEnteredBackground();
    inBackground_ = background;
}

void KestruneApplication::openPaths(const QStringList& paths) {
    if (paths.isEmpty()) return;
    // lastActive_ is a QPointer and turns null once its window is deleted, so a stale address is
    // never compared.
    auto found = std::find_if(scenes_.begin(), scenes_.end(),
                              [this](const Scene& scene) { return scene.window.get() == lastActive_.data(); });
    SceneWindowModel* model = found != scenes_.end() ? found->model.get() : nullptr;
    QQuickWindow* window = found != scenes_.end() ? found->window.get() : nullptr;
    if (!model) {
        model = openWindow();
        if (!model) return;
        // openScene() appends, so the new window is at the back.
        window = scenes_.back().window.get();
    }
    model->openPaths(paths);
    window->raise();
    window->requestActivate();
}

void KestruneApplication::deliverPasskeyCallback(const QString& url) {
    if (!WebPasskeyCallbackRouter::shared().deliver(url.toStdString())) return;
    // The user comes back from the browser: show the window whose sign-in goes on.
    auto found = std::find_if(scenes_.begin(), scenes_.end(),
                              [this](const Scene& scene) { return scene.window.get() == lastActive_.data(); });
    if (found == scenes_.end()) return;
    found->window->raise();
    found->window->requestActivate();
}

void KestruneApplication::serve(InstanceChannel& channel) {
    connect(&channel, &InstanceChannel::openRequested, this, &KestruneApplication::openPaths);
    connect(&channel, &InstanceChannel::passkeyCallbackReceived, this, &KestruneApplication::deliverPasskeyCallback);
    connect(&channel, &InstanceChannel::newWindowRequested, this, [this] { openWindow(); });
}

void KestruneApplication::serve(KestruneIntentService& intents) {
    connect(&intents, &KestruneIntentService::raiseRequested, this, &KestruneApplication::raiseWindow);
    connect(&intents, &KestruneIntentService::aboutToResolveLivePhoto, this,
            &KestruneApplication::confirmLivePhotoOwner);
    // The captured reference is not used after `intents` is gone, since `intents` is also the
    // sender and its connections end with it.
    connect(&intents, &KestruneIntentService::albumChooserRequested, this, [this, &intents](const QString& sceneID) {
        if (Scene* scene = sceneFor(sceneID)) scene->chooser->present(intents);
    });
    // On the window raised for the intent: the same choice.
    connect(&intents, &KestruneIntentService::intentFailed, this, [this](const QString& sceneID, const QString& text) {
        if (Scene* scene = sceneFor(sceneID)) scene->notice->show(text);
    });
}

// Looks by identifier first and by last use second; an empty ID skips the first. The result points
// into scenes_, so it must not be kept across opening or closing a window, which can move or erase
// the elements.
KestruneApplication::Scene* KestruneApplication::sceneFor(const QString& sceneID) {
    auto found = std::find_if(scenes_.begin(), scenes_.end(), [&sceneID](const Scene& scene) {
        return !sceneID.isEmpty() && scene.model->sceneIdentifier() == sceneID;
    });
    if (found == scenes_.end()) {
        found = std::find_if(scenes_.begin(), scenes_.end(),
                             [this](const Scene& scene) { return scene.window.get() == lastActive_.data(); });
    }
    return found != scenes_.end() ? &*found : nullptr;
}

void KestruneApplication::raiseWindow(const QString& sceneID) {
    Scene* scene = sceneFor(sceneID);
    QQuickWindow* window = scene ? scene->window.get() : nullptr;
    if (!window) {
        if (!openWindow()) return;
        window = scenes_.back().window.get();
    }
    window->raise();
    window->requestActivate();
}

void KestruneApplication::confirmLivePhotoOwner(const QString& sceneID) {
    // A desktop action or a call over the bus arrives with no change of focus, where the phone
    // would have sent the window to the background (which refreshes the selection): a window in
    // front that still shows its Live Photo is as good as one just selected.
    for (const Scene& scene : scenes_) {
        // Unlike sceneFor(), this does not fall back to the window used last: that would renew a
        // selection belonging to another window.
        if (sceneID.isEmpty() || scene.model->sceneIdentifier() != sceneID) continue;
        if (scene.window && scene.window->isActive() && scene.model->isLivePhotoContextVisible()) {
            KestruneLivePhotoContext::shared().refreshSelection(sceneID.toStdString());
        }
    }
}

// Out of range gives nullptr. Closing a window moves those after it down by one, so an index must
// not be kept across a close.
QQuickWindow* KestruneApplication::window(int index) const {
    return index >= 0 && index < windowCount() ? scenes_[static_cast<std::size_t>(index)].window.get() : nullptr;
}

SceneWindowModel* KestruneApplication::model(int index) const {
    return index >= 0 && index < windowCount() ? scenes_[static_cast<std::size_t>(index)].model.get() : nullptr;
}

// Null for a valid index too, when the photo library could not be opened for that window.
VessaPageModel* KestruneApplication::workspace(int index) const {
    return index >= 0 && index < windowCount() ? scenes_[static_cast<std::size_t>(index)].workspace.get() : nullptr;
}

KestruneIntentNotice* KestruneApplication::intentNotice(int index) const {
    return index >= 0 && index < windowCount() ? scenes_[static_cast<std::size_t>(index)].notice.get() : nullptr;
}

KestruneAlbumChooserModel* KestruneApplication::albumChooser(int index) const {
    return index >= 0 && index < windowCount() ? scenes_[static_cast<std::size_t>(index)].chooser.get() : nullptr;
}

void KestruneApplication::closeScene(QQuickWindow* window) {
    auto found = std::find_if(scenes_.begin(), scenes_.end(),
                              [window](const Scene& scene) { return scene.window.get() == window; });
    // By the time the timer fires, the window may be shown again or already removed by an earlier
    // timer.
    if (found == scenes_.end() || found->window->isVisible()) return;
    registry_.windowClosed(found->identifier);
    // erase() shifts later scenes down by assigning members in declared order, where the window
    // comes last; dropping it first keeps it from outliving its models.
    found->window.reset();
    scenes_.erase(found);
}

}  // namespace kestrune

#include "moc_KestruneApplication.cpp"
