#pragma once

#include "restoration/SceneSnapshot.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "collections/ui/CollectionsRootModel.hpp"
#include "photos/ui/PhotosRootModel.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "platform/ui/PageKeys.hpp"
#include "platform/ui/ScenePhase.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "sign-in/ui/ZorvaneShareLoginSheetModel.hpp"
#include "viewer/ui/ImmersiveLayerModel.hpp"
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

class ShareOperationStatus;
class ShareViewModel;
class StartupLog;
class VessaPageModel;

// The model of one window's root view: the window's restoration (whose section is the section
// shown), the identifier it is bound to, the window's phase, the navigation requests meant for it,
// and the files handed to the window from outside (they go to the Vessa section).
class SceneWindowModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareOperationStatus.hpp")
    Q_MOC_INCLUDE("share-model/ui/ShareViewModel.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each window")
    Q_PROPERTY(SceneRestorationModel* restoration READ restoration CONSTANT)
    Q_PROPERTY(kestrune::SceneWindowModel::Section selectedSection READ selectedSection NOTIFY selectedSectionChanged)
    Q_PROPERTY(int photosReselectGeneration READ photosReselectGeneration NOTIFY photosReselectGenerationChanged)
    Q_PROPERTY(QString libraryIdentity READ libraryIdentity NOTIFY libraryIdentityChanged)
    Q_PROPERTY(kestrune::ShareViewModel* shareModel READ shareModel NOTIFY shareModelChanged)
    // What the window's transfer overlay shows.
    Q_PROPERTY(kestrune::ShareOperationStatus* operationStatus READ operationStatus NOTIFY shareModelChanged)
    // The Photos page's model for the current library identity; null without a sharing model.
    Q_PROPERTY(kestrune::PhotosRootModel* photosModel READ photosModel NOTIFY photosModelChanged)
    // The Collections page's model for the current library identity; null without a sharing model.
    Q_PROPERTY(kestrune::CollectionsRootModel* collectionsModel READ collectionsModel NOTIFY collectionsModelChanged)
    Q_PROPERTY(kestrune::ScenePhases::ScenePhase scenePhase READ scenePhase NOTIFY scenePhaseChanged)
    Q_PROPERTY(QStringList openedPaths READ openedPaths NOTIFY openedPathsChanged)
    Q_PROPERTY(QString vessaDetail READ vessaDetail NOTIFY openedPathsChanged)
    // The sign-in sheet while it is presented; null otherwise.
    Q_PROPERTY(kestrune::ZorvaneShareLoginSheetModel* signInSheet READ signInSheet NOTIFY signInSheetChanged)
    // The window's viewer; it closes at once on a new account generation or presentation revision.
    Q_PROPERTY(kestrune::ImmersiveViewerPresenter* viewerPresenter READ viewerPresenterPointer CONSTANT)
    // The shown Live Photo: whether the Vessa page's Live Photo picker is open (the page sets it),
    // and whether the page shows its selected Live Photo as the current one.
    Q_PROPERTY(bool isChoosingLivePhotos READ isChoosingLivePhotos WRITE setChoosingLivePhotos NOTIFY
                   isChoosingLivePhotosChanged)
    Q_PROPERTY(bool isLivePhotoContextVisible READ isLivePhotoContextVisible NOTIFY isLivePhotoContextVisibleChanged)
    // The viewers over the whole window, one per transition queued on the window's viewer.
    Q_PROPERTY(kestrune::ImmersiveLayerModel* viewerLayer READ viewerLayer CONSTANT)
    // The page whose shortcuts the window hears (a PageKeys page); the view hands it to PageKeys.
    Q_PROPERTY(int frontPage READ frontPage NOTIFY frontPageChanged)

public:
    // The window's sections in display order, as the views compare them.
    enum class Section { Vessa, Photos, Collections };
    Q_ENUM(Section)

    // Where the window stands; defined below the features so that their views can follow it.
    using ScenePhase = kestrune::ScenePhase;

    // What the window knows of the sharing account: followed from its sharing model when it has
    // one; without one a window is never connected and section and album requests wait.
    struct LibrarySession {
        bool isConnected = false;
        std::optional<std::string> authenticatedAccountID;
    };

    static Section sectionOf(RestorationSection section);
    // None for a number that names no section (QML may pass any).
    static std::optional<RestorationSection> restorationSectionOf(Section section);
    static ScenePhase scenePhaseOf(bool windowActive, QWindow::Visibility visibility);
    // The edit an applied section request makes to the account's snapshot, so that the section
    // opens at its top: Photos forgets its open viewer item, Collections its path and the pending
    // album name.
    static void prepareIntentSnapshot(SceneSnapshot& snapshot, RestorationSection section);
    // The page in front: none while a viewer or the sign-in sheet lies over the window; in
    // Collections the page on top of the path, or the list (which shows the way to connect while
    // signed out).
    static PageKeys::Page frontPageOf(Section section, bool viewerShown, bool signInShown, bool collectionsConnected,
                                      const std::vector<CollectionRoute>& collectionsPath);

    // No directory: the default restoration folder. `intents` and `startupLog` must outlive the
    // model; none: the process-wide mailbox and start-up log.
    explicit SceneWindowModel(std::optional<std::filesystem::path> restorationDirectory = std::nullopt,
                              KestruneIntentNavigation* intents = nullptr, StartupLog* startupLog = nullptr,
                              QObject* parent = nullptr);
    ~SceneWindowModel() override;

    SceneRestorationModel* restoration() { return &restoration_; }
    QString sceneIdentifier() const { return sceneIdentifier_; }
    Section selectedSection() const { return sectionOf(restoration_.currentSection()); }
    int photosReselectGeneration() const { return photosReselectGeneration_; }
    // The identity of the Photos and Collections pages: the sharing account's generation and the
    // presentation revision. A new value rebuilds both.
    QString libraryIdentity() const;
    QStringList openedPaths() const { return openedPaths_; }
    // The Vessa page's line: the files handed over, one per line, or what the section is for.
    QString vessaDetail() const;
    ScenePhase scenePhase() const { return scenePhase_; }
    int frontPage() const { return frontPage_; }

    // Follows `window` (which must outlive the model or be destroyed with it): its activity and
    // visibility become the scene phase, and each time it is shown the view appears.
    void attachWindow(QWindow& window);
    void setScenePhase(ScenePhase phase);
    void setLibrarySession(LibrarySession session) { librarySession_ = std::move(session); }
    // The window's archive workspace, given once before the identifier is adopted; it must outlive
    // the model. Without one, files handed over are only listed on the Vessa page.
    void setWorkspace(VessaPageModel& workspace);
    VessaPageModel* workspace() const { return workspace_; }
    // The window's sharing model, given once; it must outlive this model. Binding hands it the
    // restoration and restores a saved session, as does each return to the active phase.
    void setShareModel(ShareViewModel& share);
    ShareViewModel* shareModel() const { return share_; }
    ShareOperationStatus* operationStatus() const;
    PhotosRootModel* photosModel() const { return photosModel_; }
    CollectionsRootModel* collectionsModel() const { return collectionsModel_; }
    // The viewer every grid of the window opens.
    ImmersivePresenting& presenter() { return presenter_; }
    ImmersiveViewerPresenter& viewerPresenter() { return viewer_; }
    ImmersiveViewerPresenter* viewerPresenterPointer() { return &viewer_; }
    ImmersiveLayerModel* viewerLayer() { return &viewerLayer_; }
    // The window's delayed steps; they stop with the model.
    DelayedStepScheduler& delayedSteps() { return viewerSteps_; }

    // The window's persistent identifier, once the window is shown. A new one binds the
    // restoration to it; the same one again changes nothing.
    void adoptSceneIdentifier(const QString& identifier);
    // Applies the pending navigation request when it is meant for this window: it must be active
    // and bound, and the request must name this window or none. A request that cannot be honoured
    // yet (not connected, another account) stays pending; an applied one is cleared.
    void consumeIntentRequest();
    // The user's choice of a section (a number that names none is ignored). It cancels any pending
    // navigation request, records the section, and counts a choice of Photos while Photos is shown.
    Q_INVOKABLE void selectSection(kestrune::SceneWindowModel::Section section);
    // A file handed over from outside: shows the Vessa section (again once the window binds, when
    // it is not bound yet). Only absolute local files are taken; anything else is refused (false)
    // and changes nothing.
    bool openExternalURL(const QUrl& url);
    // Files handed over together, taken as above: the workspace gets them in one piece. False when
    // none was taken.
    bool openExternalURLs(const QList<QUrl>& urls);
    // Absolute local paths from the command line or another launch, handed over together.
    void openPaths(const QStringList& paths);
    // The view is shown: logs the start-up milestone of every appearance, and the first time has
    // the workspace read the photo library's permission (one event-loop turn later).
    void handleAppear();
    Q_INVOKABLE void requestNewWindow();
    // Presents the sign-in sheet for the window's sharing account, greeting the last account.
    // Done closes it, and adopts the login page's session when the window is not connected yet (a
    // passkey sign-in has connected it already); Cancel closes it. When the server settings
    // cannot be used, the sharing model's error line says why instead.
    Q_INVOKABLE void presentSignIn();
    ZorvaneShareLoginSheetModel* signInSheet() const { return signInSheet_; }

    // --- The shown Live Photo ---
    // The context this window keeps in step: the process-wide one unless another is given before
    // the identifier is adopted; it must outlive the model. A window that closes gives up its own.
    void setLivePhotoContext(KestruneLivePhotoContext& context) { livePhotoContext_ = &context; }
    bool isChoosingLivePhotos() const { return isChoosingLivePhotos_; }
    void setChoosingLivePhotos(bool choosing);
    // The Vessa section is shown, the workspace holds no task and the picker is closed.
    bool isLivePhotoContextVisible() const;

Q_SIGNALS:
    void selectedSectionChanged();
    void photosReselectGenerationChanged();
    void libraryIdentityChanged();
    void shareModelChanged();
    void photosModelChanged();
    void collectionsModelChanged();
    void scenePhaseChanged();
    void openedPathsChanged();
    void newWindowRequested();
    void signInSheetChanged();
    void isChoosingLivePhotosChanged();
    void isLivePhotoContextVisibleChanged();
    void frontPageChanged();

private:
    void bindScene();
    void requestMayHaveChanged();
    void publishLivePhotoContext();
    void followWorkspaceLivePhoto();
    void showHandedOverFile(const QString& path);
    void milestone(std::string_view name);
    void closeSignIn();
    void rebuildPhotosModel();
    void rebuildCollectionsModel();
    void updateFrontPage();

    SceneRestorationModel restoration_;
    KestruneIntentNavigation& intents_;
    StartupLog& startupLog_;
    QString sceneIdentifier_;
    ScenePhase scenePhase_ = ScenePhase::background;
    LibrarySession librarySession_;
    int photosReselectGeneration_ = 0;
    // A file arrived before the identifier was known; binding shows the Vessa section again.
    bool externalOpenRequested_ = false;
    QStringList openedPaths_;
    VessaPageModel* workspace_ = nullptr;
    ShareViewModel* share_ = nullptr;
    QtDelayedStepScheduler viewerSteps_;
    ImmersiveViewerPresenter viewer_{viewerSteps_};
    ImmersiveLayerModel viewerLayer_{viewer_, restoration_.restoration(), viewerSteps_};
    // What the grids get: the viewer the layer draws.
    ImmersivePresenting& presenter_ = viewer_;
    // Made fresh for each library identity; owned here.
    PhotosRootModel* photosModel_ = nullptr;
    PhotosRootModel* retiredPhotosModel_ = nullptr;
    CollectionsRootModel* collectionsModel_ = nullptr;
    CollectionsRootModel* retiredCollectionsModel_ = nullptr;
    ZorvaneShareLoginSheetModel* signInSheet_ = nullptr;
    bool didRefreshPermission_ = false;
    int frontPage_ = PageKeys::Photos;
    // The request as this window last saw it: only a change of its value is news.
    std::optional<KestruneIntentNavigation::Request> seenRequest_;
    KestruneIntentNavigation::Observation requestObservation_;
    // The shown Live Photo, and what its handlers last saw.
    KestruneLivePhotoContext* livePhotoContext_ = &KestruneLivePhotoContext::shared();
    bool isChoosingLivePhotos_ = false;
    bool livePhotoContextVisible_ = false;
    bool hadTask_ = false;
    std::optional<std::string> seenSelectedAssetID_;
};

}  // namespace kestrune
