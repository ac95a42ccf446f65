#include "photos/ui/PhotoSelectionInteraction.hpp"

#include "photos/ui/PhotoSelectionBinding.hpp"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace kestrune {

namespace {

using Touch = PhotoSelectionRecognizer::Touch;

// Touch point ids are never negative: the mouse takes this key.
constexpr int mouseKey = -1;
// A wheel notch (120 eighths of a degree) scrolls this many lines of this many points, as the
// grid's own wheel scrolling does.
constexpr double notch = 120;
constexpr double lineStep = 20;

Touch touchOf(int key, QPointF scenePosition, quint64 timestampMilliseconds) {
    return {key, {scenePosition.x(), scenePosition.y()}, double(timestampMilliseconds) / 1000.0};
}

// A real mouse or touchpad; a press the platform made from a finger is no mouse press.
bool fromMouse(const QMouseEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    return !device || device->type() != QInputDevice::DeviceType::TouchScreen;
}

QQuickItem* enclosingFlickable(const QQuickItem* item) {
    for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickFlickable")) return parent;
    }
    return nullptr;
}

}  // namespace

// The item itself: window points into its own coordinates.
class PhotoSelectionInteraction::Probe final : public PhotoSelectionLayoutProbe {
public:
    explicit Probe(const QQuickItem& item) : item_(item) {}
    bool hasWindow() const override { return item_.window() != nullptr && item_.isVisible(); }
    PhotoPoint fromWindow(PhotoPoint windowPoint) const override {
        const QPointF point = item_.mapFromScene(QPointF(windowPoint.x, windowPoint.y));
        return {point.x(), point.y()};
    }
    double width() const override { return item_.width(); }

private:
    const QQuickItem& item_;
};

// The grid's Flickable. Offsets count from the content's origin (a view's header moves it), so
// 0 shows the content's top at the Flickable's top and minus the top margin is the highest.
class PhotoSelectionInteraction::FlickableHost final : public PhotoSelectionScrollHost {
public:
    explicit FlickableHost(QQuickItem* flickable) : flickable_(flickable) {}

    double offset() const override { return number("contentY") - number("originY"); }
    void setOffset(double offset) override {
        if (!flickable_) return;
        // Writing the offset alone would leave a running fling to carry on from there.
        if (flickable_->property("moving").toBool()) QMetaObject::invokeMethod(flickable_, "cancelFlick");
        flickable_->setProperty("contentY", offset + number("originY"));
    }
    double topInset() const override { return number("topMargin"); }
    double bottomInset() const override { return number("bottomMargin"); }
    double contentHeight() const override { return number("contentHeight"); }
    PhotoRect windowBounds() const override {
        if (!flickable_) return {};
        const QRectF bounds = flickable_->mapRectToScene(QRectF(0, 0, flickable_->width(), flickable_->height()));
        return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    }

private:
    double number(const char* name) const { return flickable_ ? flickable_->property(name).toDouble() : 0; }

    QPointer<QQuickItem> flickable_;
};

// The window's frames while motion runs: each frame after its animations advances the
// coordinator and writes what the frame changed; a running clock asks for the next frame.
class PhotoSelectionInteraction::WindowFrameClock final : public PhotoSelectionFrameClock {
public:
    explicit WindowFrameClock(PhotoSelectionInteraction& owner) : owner_(owner) { elapsed_.start(); }
    ~WindowFrameClock() override { QObject::disconnect(connection_); }

    void start() override {
        running_ = true;
        last_ = seconds();
        follow(owner_.window());
    }
    void stop() override {
        running_ = false;
        QObject::disconnect(connection_);
        window_ = nullptr;
    }
    // The item moved to another window (or none): frames come from there.
    void windowChanged() {
        if (running_) follow(owner_.window());
    }

private:
    double seconds() const { return double(elapsed_.nsecsElapsed()) / 1e9; }
    void follow(QQuickWindow* window) {
        if (window != window_) {
            QObject::disconnect(connection_);
            window_ = window;
            if (window_) {
                connection_ = QObject::connect(window_, &QQuickWindow::afterAnimating, &owner_, [this] { tick(); },
                                               Qt::DirectConnection);
            }
        }
        if (window_) window_->update();
    }
    void tick() {
        if (!running_) return;
        const double now = seconds();
        const PhotoSelectionInteractionCoordinator::Frame frame{last_, now};
        last_ = now;
        owner_.frame(frame);
        if (running_ && window_) window_->update();
    }

    PhotoSelectionInteraction& owner_;
    QElapsedTimer elapsed_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection connection_;
    bool running_ = false;
    double last_ = 0;
};

PhotoSelectionInteraction::PhotoSelectionInteraction(QQuickItem* parent)
    : QQuickItem(parent),
      clock_(std::make_unique<WindowFrameClock>(*this)),
      probe_(std::make_shared<Probe>(*this)),
      coordinator_(std::make_unique<PhotoSelectionInteractionCoordinator>(scheduler_, *clock_)) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    holdTimer_.setSingleShot(true);
    connect(&holdTimer_, &QTimer::timeout, this, &PhotoSelectionInteraction::holdElapsed);
}

PhotoSelectionInteraction::~PhotoSelectionInteraction() {
    endForwarding();
    for (const auto& connection : flickableConnections_) disconnect(connection);
    coordinator_.reset();
}

void PhotoSelectionInteraction::setOrderedIDs(const QStringList& ids) {
    if (ids == orderedIDList_) return;
    orderedIDList_ = ids;
    // A library's list can hold 100,000 ids: they are converted when a drag can use them, not at
    // every reload outside selection mode.
    idsConverted_ = false;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::convertIDs() {
    if (idsConverted_) return;
    idsConverted_ = true;
    knownIDs_.clear();
    orderedIDs_.clear();
    orderedIDs_.reserve(std::size_t(orderedIDList_.size()));
    for (const QString& id : std::as_const(orderedIDList_)) orderedIDs_.push_back(id.toStdString());
    knownIDs_.reserve(orderedIDs_.size());
    for (const std::string& id : orderedIDs_) knownIDs_.insert(id);
}

void PhotoSelectionInteraction::setInteractionEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::setColumns(int columns) {
    if (columns == columns_) return;
    columns_ = columns;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::setCellWidth(double width) {
    if (width == cellWidth_) return;
    cellWidth_ = width;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::setSpacing(double spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::setTopExclusion(double exclusion) {
    if (exclusion == topExclusion_) return;
    topExclusion_ = exclusion;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::setLeadingPlaceholders(int count) {
    if (count == leadingPlaceholders_) return;
    leadingPlaceholders_ = count;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::setSelectionObject(QObject* selection) {
    if (selection == selectionObject_) return;
    selectionObject_ = selection;
    configure();
    Q_EMIT configurationChanged();
}

void PhotoSelectionInteraction::setScenePhase(ScenePhase phase) {
    if (phase == scenePhase_) return;
    const bool resigns = scenePhase_ == ScenePhase::active;
    scenePhase_ = phase;
    // Before the grid's own answer to the phase (selection mode off while inactive), so the end
    // is reported at once and what the range changed stays.
    if (resigns) coordinator_->cancelForResignActive();
    Q_EMIT scenePhaseChanged();
}

PhotoSelectionBinding* PhotoSelectionInteraction::binding() const {
    return qobject_cast<PhotoSelectionBinding*>(selectionObject_.data());
}

void PhotoSelectionInteraction::componentComplete() {
    QQuickItem::componentComplete();
    completed_ = true;
    configure();
}

void PhotoSelectionInteraction::configure() {
    if (!completed_) return;
    PhotoSelectionInteractionConfiguration configuration;
    // Disabled, no range can begin: the ids wait until selection mode.
    if (enabled_) {
        convertIDs();
        configuration.orderedIDs = orderedIDs_;
    }
    configuration.enabled = enabled_;
    configuration.columns = columns_;
    configuration.cellWidth = cellWidth_;
    configuration.spacing = spacing_;
    configuration.topExclusion = topExclusion_;
    if (leadingPlaceholders_ >= 0) configuration.leadingPlaceholders = leadingPlaceholders_;
    configuration.selected = [this] {
        flush();
        const PhotoSelectionBinding* holder = binding();
        return holder ? holder->currentSelection() : std::set<std::string>{};
    };
    configuration.applySelection = [this](const PhotoRangeSelection::Change& change) { collect(change); };
    configuration.onRangeActiveChanged = [this](bool active) { reportRangeActive(active); };
    coordinator_->update(std::move(configuration), probe_);
    attach();
}

void PhotoSelectionInteraction::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) clock_->windowChanged();
    if ((change == ItemSceneChange || change == ItemParentHasChanged) && completed_) attach();
}

void PhotoSelectionInteraction::attach() {
    QQuickItem* flickable = enclosingFlickable(this);
    if (flickable != flickable_ || (flickable && !host_)) followFlickable(flickable);
    coordinator_->attach(probe_, host_);
}

void PhotoSelectionInteraction::followFlickable(QQuickItem* flickable) {
    for (const auto& connection : flickableConnections_) disconnect(connection);
    flickableConnections_.clear();
    flickable_ = flickable;
    host_ = flickable ? std::make_shared<FlickableHost>(flickable) : nullptr;
    if (!flickable) return;
    // Content moving under the pointer moves the range's far end, whoever moved it.
    const int contentY = flickable->metaObject()->indexOfProperty("contentY");
    if (contentY >= 0) {
        const QMetaMethod changed = flickable->metaObject()->property(contentY).notifySignal();
        const int refresh = metaObject()->indexOfMethod("refreshRangeAfterScroll()");
        flickableConnections_.push_back(connect(flickable, changed, this, metaObject()->method(refresh)));
    }
}

void PhotoSelectionInteraction::refreshRangeAfterScroll() { coordinator_->refreshRange(); }

void PhotoSelectionInteraction::collect(const PhotoRangeSelection::Change& change) {
    // A change undoes what is still waiting of an earlier one before it adds its own.
    for (const std::string& id : change.toSelect) {
        if (!pending_.toDeselect.erase(id)) pending_.toSelect.insert(id);
    }
    for (const std::string& id : change.toDeselect) {
        if (!pending_.toSelect.erase(id)) pending_.toDeselect.insert(id);
    }
}

void PhotoSelectionInteraction::flush() {
    if (pending_.empty()) return;
    PhotoRangeSelection::Change change = std::move(pending_);
    pending_ = {};
    // Items the grid no longer lists (it pruned them from the selection) stay out of it.
    convertIDs();
    std::erase_if(change.toSelect, [&](const std::string& id) { return !knownIDs_.contains(id); });
    if (change.empty()) return;
    if (PhotoSelectionBinding* holder = binding()) holder->applySelectionChange(change);
}

void PhotoSelectionInteraction::reportRangeActive(bool active) {
    if (!active) flush();
    if (active == rangeActive_) return;
    rangeActive_ = active;
    Q_EMIT rangeActiveChanged();
}

void PhotoSelectionInteraction::frame(PhotoSelectionInteractionCoordinator::Frame frame) {
    coordinator_->advanceFrame(frame);
    flush();
}

void PhotoSelectionInteraction::updateGrabs() {
    // A gesture the recognizer gave up (a scroll, a tap) is no longer looked at: its points are
    // forgotten here and the Flickable may take them from the next move on.
    PhotoSelectionRecognizer& recognizer = coordinator_->recognizer();
    if (recognizer.session().phase != PhotoSelectionTouchSession::Phase::pending) holdTimer_.stop();
    for (auto key = down_.begin(); key != down_.end();) {
        if (recognizer.follows(*key)) {
            ++key;
            continue;
        }
        recognizer.touchesCancelled({Touch{*key, {}, 0}});
        key = down_.erase(key);
    }
    setKeepMouseGrab(down_.contains(mouseKey));
    setKeepTouchGrab(std::any_of(down_.begin(), down_.end(), [](int key) { return key != mouseKey; }));
}

void PhotoSelectionInteraction::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !fromMouse(event) || down_.contains(mouseKey)) {
        event->ignore();
        return;
    }
    PhotoSelectionRecognizer& recognizer = coordinator_->recognizer();
    const Touch touch = touchOf(mouseKey, event->scenePosition(), event->timestamp());
    recognizer.touchesBegan({touch});
    if (!recognizer.follows(mouseKey)) {
        recognizer.touchesCancelled({touch});
        event->ignore();
        return;
    }
    down_.insert(mouseKey);
    heldDown_ = false;
    updateGrabs();
    event->accept();
}

void PhotoSelectionInteraction::mouseMoveEvent(QMouseEvent* event) {
    if (!down_.contains(mouseKey)) {
        event->ignore();
        return;
    }
    coordinator_->recognizer().touchesMoved({touchOf(mouseKey, event->scenePosition(), event->timestamp())});
    updateGrabs();
    if (!down_.contains(mouseKey)) handOver(event, event->point(0));
}

void PhotoSelectionInteraction::mouseReleaseEvent(QMouseEvent* event) {
    if (!down_.contains(mouseKey) || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool tap = liftIsTap(mouseKey, event->scenePosition());
    down_.erase(mouseKey);
    coordinator_->recognizer().touchesEnded({touchOf(mouseKey, event->scenePosition(), event->timestamp())});
    updateGrabs();
    if (tap) Q_EMIT tapped(mapFromScene(event->scenePosition()));
}

void PhotoSelectionInteraction::mouseUngrabEvent() {
    // Taken away while still down (a release forgot it first).
    if (!down_.erase(mouseKey)) return;
    coordinator_->recognizer().touchesCancelled({Touch{mouseKey, {}, 0}});
    updateGrabs();
}

void PhotoSelectionInteraction::touchEvent(QTouchEvent* event) {
    releasing_ = false;
    if (event->type() == QEvent::TouchCancel) {
        endForwarding();
        cancelDownTouches();
        event->accept();
        return;
    }
    if (forwarded_) {
        for (const QEventPoint& point : event->points()) {
            if (point.id() != *forwarded_) continue;
            if (point.state() == QEventPoint::State::Updated) {
                forward(QEvent::MouseMove, point, event->modifiers());
            } else if (point.state() == QEventPoint::State::Released) {
                forward(QEvent::MouseButtonRelease, point, event->modifiers());
                endForwarding();
            }
        }
    }
    PhotoSelectionRecognizer& recognizer = coordinator_->recognizer();
    std::vector<Touch> began;
    std::vector<Touch> moved;
    std::vector<Touch> ended;
    std::optional<QPointF> tap;
    const bool wasIdle = down_.empty();
    for (const QEventPoint& point : event->points()) {
        const Touch touch = touchOf(point.id(), point.scenePosition(), point.timestamp());
        switch (point.state()) {
        case QEventPoint::State::Pressed:
            began.push_back(touch);
            break;
        case QEventPoint::State::Updated:
            if (down_.contains(touch.key)) moved.push_back(touch);
            break;
        case QEventPoint::State::Released:
            if (down_.contains(touch.key)) {
                if (liftIsTap(touch.key, point.scenePosition())) tap = mapFromScene(point.scenePosition());
                down_.erase(touch.key);
                ended.push_back(touch);
            }
            break;
        default:
            break;
        }
    }
    if (!began.empty()) {
        recognizer.touchesBegan(began);
        for (const Touch& touch : began) {
            if (recognizer.follows(touch.key)) {
                down_.insert(touch.key);
            } else {
                recognizer.touchesCancelled({touch});
            }
        }
    }
    if (wasIdle && !down_.empty() && recognizer.session().phase == PhotoSelectionTouchSession::Phase::pending) {
        heldDown_ = false;
        holdTimer_.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    }
    std::set<int> decided;
    if (!moved.empty()) {
        const std::set<int> before = down_;
        recognizer.touchesMoved(moved);
        updateGrabs();
        std::set_difference(before.begin(), before.end(), down_.begin(), down_.end(),
                            std::inserter(decided, decided.end()));
    }
    if (!ended.empty()) {
        releasing_ = true;
        recognizer.touchesEnded(ended);
    }
    updateGrabs();
    bool any = false;
    for (qsizetype i = 0; i < event->pointCount(); ++i) {
        QEventPoint& point = event->point(i);
        const bool ours = down_.contains(point.id()) || decided.contains(point.id()) || forwarded_ == point.id();
        point.setAccepted(ours);
        any = any || ours;
    }
    event->setAccepted(any || !ended.empty());
    for (qsizetype i = 0; i < event->pointCount(); ++i) {
        if (decided.contains(event->point(i).id())) handOver(event, event->point(i));
    }
    if (tap) Q_EMIT tapped(*tap);
}

void PhotoSelectionInteraction::touchUngrabEvent() {
    // The delivery lets go of a lifted point this way too; only points taken away count.
    if (releasing_) return;
    endForwarding();
    cancelDownTouches();
}

void PhotoSelectionInteraction::cancelDownTouches() {
    std::vector<Touch> cancelled;
    for (const int key : down_) {
        if (key != mouseKey) cancelled.push_back(Touch{key, {}, 0});
    }
    if (cancelled.empty()) return;
    for (const Touch& touch : cancelled) down_.erase(touch.key);
    coordinator_->recognizer().touchesCancelled(cancelled);
    updateGrabs();
}

bool PhotoSelectionInteraction::liftIsTap(int key, QPointF scenePosition) const {
    const PhotoSelectionRecognizer& recognizer = coordinator_->recognizer();
    const PhotoSelectionTouchSession& session = recognizer.session();
    if (heldDown_ || session.phase != PhotoSelectionTouchSession::Phase::pending || !session.ownerID ||
        recognizer.identifier(key) != session.ownerID) {
        return false;
    }
    const QPointF moved = scenePosition - QPointF(recognizer.origin().x, recognizer.origin().y);
    return std::hypot(moved.x(), moved.y()) <= QGuiApplication::styleHints()->startDragDistance();
}

void PhotoSelectionInteraction::holdElapsed() {
    const PhotoSelectionRecognizer& recognizer = coordinator_->recognizer();
    if (recognizer.session().phase != PhotoSelectionTouchSession::Phase::pending) return;
    heldDown_ = true;
    Q_EMIT held(mapFromScene(QPointF(recognizer.origin().x, recognizer.origin().y)));
}

void PhotoSelectionInteraction::handOver(QPointerEvent* event, const QEventPoint& point) {
    if (!flickable_ || !flickable_->isEnabled()) return;
    // The Flickable forgot the press while this item kept the gesture: it is pressed again where
    // the pointer is now and drags from there.
    const QPointF local = flickable_->mapFromScene(point.scenePosition());
    if (event->isSinglePointEvent()) {
        QMouseEvent press(QEvent::MouseButtonPress, local, point.scenePosition(), point.globalPosition(),
                          Qt::LeftButton, Qt::LeftButton, event->modifiers(), event->pointingDevice());
        QCoreApplication::sendEvent(flickable_, &press);
        event->setExclusiveGrabber(point, flickable_);
        return;
    }
    // A Flickable drags by the mouse its delivery makes of a finger; this item keeps the finger
    // and makes that mouse itself, with the Flickable's watch over its children off meanwhile (it
    // would forget the press again).
    forwarded_ = point.id();
    flickable_->setFiltersChildMouseEvents(false);
    forward(QEvent::MouseButtonPress, point, event->modifiers());
}

void PhotoSelectionInteraction::forward(QEvent::Type type, const QEventPoint& point,
                                           Qt::KeyboardModifiers modifiers) {
    if (!flickable_) return;
    const QPointF local = flickable_->mapFromScene(point.scenePosition());
    // A move names no button of its own: one that did would count as a new press.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent mouse(type, local, point.scenePosition(), point.globalPosition(), button, buttons, modifiers,
                      QPointingDevice::primaryPointingDevice());
    mouse.setTimestamp(point.timestamp());
    QCoreApplication::sendEvent(flickable_, &mouse);
}

void PhotoSelectionInteraction::endForwarding() {
    if (!forwarded_) return;
    forwarded_.reset();
    if (flickable_) flickable_->setFiltersChildMouseEvents(true);
}

void PhotoSelectionInteraction::wheelEvent(QWheelEvent* event) {
    // Outside a range the grid scrolls (and zooms) as it always does.
    if (!coordinator_->rangeActive() || event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const double lines = QGuiApplication::styleHints()->wheelScrollLines();
    // Turning the wheel away from the user shows what lies above: the offset goes down.
    const double distance =
        !pixels.isNull() ? -double(pixels.y()) : -double(event->angleDelta().y()) / notch * lines * lineStep;
    coordinator_->scrollByWheel(distance);
    event->accept();
}

}  // namespace kestrune

#include "moc_PhotoSelectionInteraction.cpp"
