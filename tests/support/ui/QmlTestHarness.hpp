#pragma once

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQmlComponent;
class QQuickItem;
class QQuickWindow;

namespace kestrune::testing {

// Loads one view of the Kestrune.Ui module, with the test's real view model as its initial
// properties, into a shown window, and drives it as a user would. Any QML warning fails the test.
class QmlTestHarness {
public:
    QmlTestHarness();
    ~QmlTestHarness();
    QmlTestHarness(const QmlTestHarness&) = delete;
    QmlTestHarness& operator=(const QmlTestHarness&) = delete;

    QQmlEngine& engine() { return *engine_; }

    // Loads qrc:/Kestrune/Ui/<type>.qml. A Window root is shown as it is; an Item root is put in
    // a window of its own. Fails the test (and returns nullptr) when the QML does not load or the
    // window is not exposed.
    QQuickWindow* load(const QString& type, const QVariantMap& initialProperties = {});
    // One type of the module (a QML view or a C++ item) alone, `size` large, in a window of that
    // size, with `initialProperties` set on the type itself. Returns the view, also root(); fails
    // the test (and returns nullptr) as load() does.
    QQuickItem* loadView(const QString& type, const QVariantMap& initialProperties, QSize size);
    // The same as load() for QML written by the test itself, where it puts several things
    // together: a view beside others, a popup over an application window, platform types.
    QQuickWindow* loadSource(const QByteArray& qml, const QVariantMap& initialProperties = {});
    QQuickWindow* window() const { return window_; }
    QObject* root() const { return root_; }

    // The visible or hidden item named `objectName` below the window's content, walking
    // childItems() (findChild does not see QML items); nullptr when there is none.
    QQuickItem* find(const QString& objectName) const;
    // find(), failing the test when missing.
    QQuickItem* item(const QString& objectName) const;

    // A left click at the item's centre.
    void click(QQuickItem* item);
    // A press and release of `key` in the window, to the item with the active focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Runs the event loop until `condition` holds; the deadline only guards against hangs.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // The window's current frame, also saved as <KESTRUNE_SHOT_DIR>/<name>.png.
    QImage screenshot(const QString& name);

    QStringList warnings() const { return warnings_; }

private:
    // An Item root gets a window of `size`, or of its implicit size without one.
    QQuickWindow* create(QQmlComponent& component, const QString& name, const QVariantMap& initialProperties,
                         std::optional<QSize> size = std::nullopt);

    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QObject> root_;
    QPointer<QQuickWindow> window_;
    bool ownsWindow_ = false;
    QStringList warnings_;
};

// The first item named `objectName` at or below `item`, walking childItems() (findChild does not
// see QML items); nullptr when there is none. With `visibleOnly` hidden items are skipped.
QQuickItem* findNamedItem(QQuickItem* item, const QString& objectName, bool visibleOnly = false);

// Where screenshots go: $KESTRUNE_SHOT_DIR, else the build folder's screenshots/.
QString screenshotDirectory();
// Nothing drawn: the whole image is one colour (or empty).
bool isBlank(const QImage& image);
// Something is drawn where `item` is: its area in `image` (a grab of its window) is not one colour.
bool showsItem(const QImage& image, const QQuickItem* item);

}  // namespace kestrune::testing
