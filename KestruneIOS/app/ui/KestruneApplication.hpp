#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace kestrune {

class InstanceChannel;
class SceneWindowModel;

// The windows of the running program: one per scene, each with its own model. Files from the
// command line or another launch go to the window used last.
class KestruneApplication : public QObject {
    Q_OBJECT

public:
    // `engine` must outlive this object; its import path must reach the Kestrune.Ui module.
    explicit KestruneApplication(QQmlEngine& engine, QObject* parent = nullptr);
    ~KestruneApplication() override;

    // Empty when the window's QML loaded; otherwise the errors, one per line.
    QString loadErrors() const { return loadErrors_; }

    // Makes and shows a window; nullptr when the QML failed.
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
        std::unique_ptr<SceneWindowModel> model;
        std::unique_ptr<QQuickWindow> window;  // declared last: goes before its model
    };

    void closeScene(QQuickWindow* window);

    QQmlEngine& engine_;
    std::unique_ptr<QQmlComponent> component_;
    QString loadErrors_;
    std::vector<Scene> scenes_;
    QPointer<QQuickWindow> lastActive_;
};

}  // namespace kestrune
