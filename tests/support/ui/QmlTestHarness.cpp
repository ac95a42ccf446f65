/*
 * Builds QML into a shown window and offers the finding, clicking, waiting and grabbing that tests
 * need. The three loaders differ only in how they prepare a component; create() then instantiates
 * it, wraps an item root in a host window and waits for exposure. The root and window are held in
 * guarded pointers that the other methods check before use. Problems are reported as test failures
 * at the point where they occur, and the caller gets a null or empty result or, from a screenshot
 * that could not be saved, the image itself.
 */
#include "support/ui/QmlTestHarness.hpp"

#include "app/ui/UniformImage.hpp"
#include "support/HangGuard.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrune::testing {

// Searches depth first, testing an item before its children, so the first match in child order
// wins. With visibleOnly a hidden item ends the search of its whole branch, which loses nothing
// because an item below a hidden parent is not visible either.
QQuickItem* findNamedItem(QQuickItem* item, const QString& objectName, bool visibleOnly) {
    if (!item || (visibleOnly && !item->isVisible())) return nullptr;
    if (item->objectName() == objectName) return item;
    for (QQuickItem* child : item->childItems()) {
        if (auto* found = findNamedItem(child, objectName, visibleOnly)) return found;
    }
    return nullptr;
}

QmlTestHarness::QmlTestHarness() : engine_(std::make_unique<QQmlEngine>()) {
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(engine_.get(), &QQmlEngine::warnings, engine_.get(), [this](const QList<QQmlError>& list) {
        for (const auto& warning : list) {
            warnings_.append(warning.toString());
            ADD_FAILURE() << "QML warning: " << warning.toString().toStdString();
        }
    });
}

// The order matters: a host window made by create() goes first, then the root, and the engine
// last, since QML objects still need it while they are destroyed. A root that is itself the window
// is deleted once, through root_, because ownsWindow_ stays false for it.
QmlTestHarness::~QmlTestHarness() {
    if (ownsWindow_) delete window_.data();
    delete root_.data();
    engine_.reset();
}

QQuickWindow* QmlTestHarness::load(const QString& type, const QVariantMap& initialProperties) {
    // Synchronous loading lets create() check for errors at once instead of waiting for the
    // component to become ready.
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/Kestrune/Ui/%1.qml").arg(type)),
                            QQmlComponent::PreferSynchronous);
    return create(component, type, initialProperties);
}

QQuickWindow* QmlTestHarness::loadSource(const QByteArray& qml, const QVariantMap& initialProperties) {
    QQmlComponent component(engine_.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/KestruneTest/Scaffold.qml")));
    return create(component, QStringLiteral("the test's QML"), initialProperties);
}

QQuickItem* QmlTestHarness::loadView(const QString& type, const QVariantMap& initialProperties, QSize size) {
    // A document of the type alone reaches the module's QML views and its C++ items alike, and
    // lets the initial properties (the view's required ones among them) land on the view itself.
    QQmlComponent component(engine_.get());
    component.setData(QStringLiteral("import Kestrune.Ui\n%1 {}\n").arg(type).toUtf8(),
                      QUrl(QStringLiteral("qrc:/KestruneTest/%1Host.qml").arg(type)));
    QVariantMap properties = initialProperties;
    // These replace any width or height the caller passed.
    properties.insert(QStringLiteral("width"), size.width());
    properties.insert(QStringLiteral("height"), size.height());
    if (!create(component, type, properties, size)) return nullptr;
    // create() also accepts a window as root, so the type is checked here.
    auto* view = qobject_cast<QQuickItem*>(root_.data());
    if (!view) ADD_FAILURE() << type.toStdString() << " is not an item";
    return view;
}

QQuickWindow* QmlTestHarness::create(QQmlComponent& component, const QString& type, const QVariantMap& initialProperties,
                                     std::optional<QSize> size) {
    if (component.isError()) {
        ADD_FAILURE() << "QML failed to load: " << component.errorString().toStdString();
        return nullptr;
    }
    root_ = component.createWithInitialProperties(initialProperties);
    if (!root_) {
        ADD_FAILURE() << "QML failed to create " << type.toStdString() << ": " << component.errorString().toStdString();
        return nullptr;
    }
    // Keeps the QML engine from garbage collecting the root, which the destructor deletes.
    QQmlEngine::setObjectOwnership(root_, QQmlEngine::CppOwnership);
    if (auto* window = qobject_cast<QQuickWindow*>(root_.data())) {
        window_ = window;
    } else if (auto* item = qobject_cast<QQuickItem*>(root_.data())) {
        auto* host = new QQuickWindow;
        ownsWindow_ = true;
        // An item without an implicit size still gets a window of at least 1 by 1.
        host->resize(size.value_or(QSize(qMax(1, int(item->implicitWidth())), qMax(1, int(item->implicitHeight())))));
        // This sets only the visual parent, not the owner, so deleting the host does not delete
        // the item.
        item->setParentItem(host->contentItem());
        window_ = host;
    } else {
        ADD_FAILURE() << type.toStdString() << " is neither a window nor an item";
        return nullptr;
    }
    window_->show();
    // On a timeout root_ and window_ stay set although the caller gets nullptr; the destructor
    // still cleans them up.
    if (!QTest::qWaitForWindowExposed(window_.data(), kestrune::testing::kHangGuardMs)) {
        ADD_FAILURE() << "the window was not exposed";
        return nullptr;
    }
    return window_;
}

QQuickItem* QmlTestHarness::find(const QString& objectName) const {
    return window_ ? findNamedItem(window_->contentItem(), objectName) : nullptr;
}

QQuickItem* QmlTestHarness::item(const QString& objectName) const {
    QQuickItem* found = find(objectName);
    if (!found) ADD_FAILURE() << "no item named " << objectName.toStdString();
    return found;
}

void QmlTestHarness::click(QQuickItem* item) {
    if (!item || !window_) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    // The item's own coordinates are mapped to the scene, which matches the window's: an
    // untransformed 40 by 20 item at (10, 20) is clicked at (30, 30). The click goes to the
    // window, so an item lying on top may receive it instead.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_.data(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void QmlTestHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (!window_) {
        ADD_FAILURE() << "no window for the key";
        return;
    }
    QTest::keyClick(window_.data(), key, modifiers);
}

bool QmlTestHarness::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    // A timeout returns false without failing the test, so the caller has to check the result.
    return QTest::qWaitFor(condition, static_cast<int>(deadline.count()));
}

QImage QmlTestHarness::screenshot(const QString& name) {
    if (!window_) {
        ADD_FAILURE() << "no window to grab";
        return {};
    }
    QImage image = window_->grabWindow();
    const QDir directory(screenshotDirectory());
    // mkpath(".") creates the folder itself, with its parents, when it does not exist yet.
    if (!directory.mkpath(QStringLiteral(".")) || !image.save(directory.filePath(name + QStringLiteral(".png")))) {
        ADD_FAILURE() << "could not save the screenshot " << name.toStdString() << " in " << directory.path().toStdString();
    }
    return image;
}

QString screenshotDirectory() {
    const QString configured = qEnvironmentVariable("KESTRUNE_SHOT_DIR");
    return configured.isEmpty() ? QStringLiteral(KESTRUNE_DEFAULT_SHOT_DIR) : configured;
}

bool isBlank(const QImage& image) {
    return isUniform(image);
}

bool showsItem(const QImage& image, const QQuickItem* item) {
    if (!item || !item->window() || image.isNull()) return false;
    const qreal scale = item->window()->effectiveDevicePixelRatio();
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // The grab is in device pixels, so scene edges are scaled first. QRect's second corner is
    // inclusive, hence the -1: an item from 10 to 30 at scale 2 covers pixels 20 to 59, 40 in all.
    const QRect area(QPoint(qRound(scene.left() * scale), qRound(scene.top() * scale)),
                     QPoint(qRound(scene.right() * scale) - 1, qRound(scene.bottom() * scale) - 1));
    // An item wholly outside the image counts as not shown.
    return item->isVisible() && !area.intersected(image.rect()).isEmpty() && !isUniform(image, area);
}

}  // namespace kestrune::testing
