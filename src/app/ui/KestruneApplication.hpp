#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "app/SceneWindowRegistry.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"
#include "platform/concurrency/Task.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace kestrune {

class VessaPageModel;
class KestruneAlbumChooserModel;
class ShareViewModel;
struct ShareServices;
class InstanceChannel;
class KestruneIntentNotice;
class KestruneIntentService;
class KestruneIntentNavigation;
class PhotoImageManager;
class PhotoLibrary;
class SceneWindowModel;
class StartupLog;

// The windows of the running program: one per scene, each with its own model and persistent
// identifier, so that a relaunch reopens the windows open at quit with their sections. Files from
// the command line or another launch go to the window used last.
class KestruneApplication : public QObject {
    Q_OBJECT

public:
    // Where the windows are kept; absent: the default files.
    struct Storage {
        std::optional<std::filesystem::path> windowsFile;
        std::optional<std::filesystem::path> restorationDirectory;
        KestruneIntentNavigation* intents = nullptr;  // none: the process-wide mailbox
        StartupLog* startupLog = nullptr;             // none: the process's start-up log
        // The windows' photo library; none: the process's own, opened on first use. Windows
        // whose library cannot be opened have no archive workspace.
        PhotoLibrary* library = nullptr;
        // What the windows' sharing models build on; none: the process's own.
        ShareServices* share = nullptr;
    };

    // `engine` must outlive this object; its import path must reach the Kestrune.Ui module.
    KestruneApplication(QQmlEngine& engine, Storage storage, QObject* parent = nullptr);
    explicit KestruneApplication(QQmlEngine& engine, QObject* parent = nullptr);
    ~KestruneApplication() override;

    // Empty when the window's QML loaded; otherwise the errors, one per line.
    QString loadErrors() const { return loadErrors_; }

    // Opens the windows open at the last quit (one fresh window the first time); false when the
    // QML failed.
    bool restoreWindows();
    // Makes and shows a new window, as New Window does; nullptr when the QML failed.
    SceneWindowModel* openWindow();
    // Opens absolute local paths in the window used last (a new one when there is none).
    void openPaths(const QStringList& paths);
    // Hands a browser sign-in's callback to the sign-in waiting for it (see WebPasskeyCallbackRouter)
    // and raises the window when one took it; an unmatched callback is dropped.
    void deliverPasskeyCallback(const QString& url);
    // Answers the requests of later launches that reach `channel`.
    void serve(InstanceChannel& channel);
    // Brings the intents' windows forward, and keeps the shown Live Photo fresh for an export.
    void serve(KestruneIntentService& intents);
    // The window with this identifier comes to the front; none (or no such window): the one used
    // last, or a new one.
    void raiseWindow(const QString& sceneID);
    // The windows' photo library; throws when it cannot be opened.
    PhotoLibrary& photoLibrary();

    int windowCount() const { return static_cast<int>(scenes_.size()); }
    QQuickWindow* window(int index) const;
    SceneWindowModel* model(int index) const;
    VessaPageModel* workspace(int index) const;
    KestruneIntentNotice* intentNotice(int index) const;
    KestruneAlbumChooserModel* albumChooser(int index) const;

private:
    struct Scene {
        std::string identifier;
        std::unique_ptr<VessaPageModel> workspace;  // outlives the model that uses it
        std::unique_ptr<ShareViewModel> share;      // likewise
        std::unique_ptr<SceneWindowModel> model;
        std::unique_ptr<KestruneIntentNotice> notice;
        std::unique_ptr<KestruneAlbumChooserModel> chooser;  // uses the model's delayed steps
        std::unique_ptr<QQuickWindow> window;  // declared last: goes before its model
    };

    SceneWindowModel* openScene(const std::string& identifier);
    // The window with this identifier, else the one used last; none when there is no window.
    Scene* sceneFor(const QString& sceneID);
    // The front window that owns the shown Live Photo and still shows it confirms its selection.
    void confirmLivePhotoOwner(const QString& sceneID);
    std::unique_ptr<VessaPageModel> makeWorkspace();
    void closeScene(QQuickWindow* window);
    // A window opened while others are on screen steps down and right from the one opened last:
    // windows restored at one place look like a single window whose first close does nothing.
    void placeBesideOthers(QQuickWindow& window) const;
    // Every window minimised or hidden is the application in the background: the preview images
    // let their presentation images go.
    void followBackground();

    QQmlEngine& engine_;
    Storage storage_;
    // Every window's preview jobs and decodes; it ends after the windows and waits for them.
    ZorvaneSharePreviewViewLoads previewLoads_;
    SceneWindowRegistry registry_;
    // Decodes the previews of every window's workspace; made with the first workspace.
    std::unique_ptr<PhotoImageManager> images_;
    std::unique_ptr<QQmlComponent> component_;
    QString loadErrors_;
    std::vector<Scene> scenes_;
    QPointer<QQuickWindow> lastActive_;
    bool inBackground_ = false;
    // The start's sweep of day-old downloaded originals, off the main thread.
    Task<void> downloadSweep_;
};

}  // namespace kestrune
