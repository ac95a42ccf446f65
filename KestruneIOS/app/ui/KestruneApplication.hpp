#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "app/SceneWindowRegistry.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace kestrune {

class InstanceChannel;
class KestruneIntentNavigation;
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
    // Answers the requests of later launches that reach `channel`.
    void serve(InstanceChannel& channel);

    int windowCount() const { return static_cast<int>(scenes_.size()); }
    QQuickWindow* window(int index) const;
    SceneWindowModel* model(int index) const;

private:
    struct Scene {
        std::string identifier;
        std::unique_ptr<SceneWindowModel> model;
        std::unique_ptr<QQuickWindow> window;  // declared last: goes before its model
    };

    SceneWindowModel* openScene(const std::string& identifier);
    void closeScene(QQuickWindow* window);

    QQmlEngine& engine_;
    Storage storage_;
    SceneWindowRegistry registry_;
    std::unique_ptr<QQmlComponent> component_;
    QString loadErrors_;
    std::vector<Scene> scenes_;
    QPointer<QQuickWindow> lastActive_;
};

}  // namespace kestrune
