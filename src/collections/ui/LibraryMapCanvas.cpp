#include "collections/ui/LibraryMapCanvas.hpp"

#include "collections/LibraryMapRegion.hpp"
#include "collections/MapDrawingRules.hpp"
#include "collections/MapProjection.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/files/ProgramDataFiles.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

constexpr const char* kOutlineFile = "world-outline.bin";

// The water under everything and, once painted, the picture over it.
class MapNode : public QSGNode {
public:
    QSGRectangleNode* water = nullptr;
    QSGImageNode* picture = nullptr;
};

}  // namespace

LibraryMapCanvas::LibraryMapCanvas(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

LibraryMapCanvas::~LibraryMapCanvas() = default;

std::vector<std::filesystem::path> LibraryMapCanvas::outlineCandidates() {
    return ProgramDataFiles::candidates(QCoreApplication::applicationDirPath().toStdString(), kOutlineFile);
}

#define KESTRUNE_MAP_SETTER(name, field, signal)      \
    void LibraryMapCanvas::name(double value) {     \
        if (field == value) return;                    \
        field = value;                                 \
        Q_EMIT signal();                               \
        moved();                                       \
    }
KESTRUNE_MAP_SETTER(setLatitude, region_.latitude, regionChanged)
KESTRUNE_MAP_SETTER(setLongitude, region_.longitude, regionChanged)
KESTRUNE_MAP_SETTER(setLatitudeSpan, region_.latitudeSpan, regionChanged)
KESTRUNE_MAP_SETTER(setLongitudeSpan, region_.longitudeSpan, regionChanged)
#undef KESTRUNE_MAP_SETTER

void LibraryMapCanvas::setWaterColor(const QColor& color) {
    if (colors_.water == color) return;
    colors_.water = color;
    Q_EMIT colorsChanged();
    changed();
}

void LibraryMapCanvas::setGraticuleColor(const QColor& color) {
    if (colors_.graticule == color) return;
    colors_.graticule = color;
    Q_EMIT colorsChanged();
    changed();
}

void LibraryMapCanvas::setOutlineColor(const QColor& color) {
    if (colors_.outline == color) return;
    colors_.outline = color;
    Q_EMIT colorsChanged();
    changed();
}

void LibraryMapCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) moved();
}

void LibraryMapCanvas::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) changed();
}

void LibraryMapCanvas::setReady(bool ready) {
    if (ready_ == ready) return;
    ready_ = ready;
    Q_EMIT readyChanged();
}

MapDrawingRules::Fit LibraryMapCanvas::fit(const MapDrawingRules::Picture& painted) const {
    return MapDrawingRules::fit(painted, region_, width(), height(), interactive_ ? coverMargin : 0,
                                dragging_ ? dragStretch : 0);
}

// Many changes in one frame (a new region sets four values) are weighed once, in the polish.
void LibraryMapCanvas::moved() {
    setReady(!image_.isNull() && !imageStale_ && fit(imagePicture_) != MapDrawingRules::Fit::Leaves);
    polish();
    update();
}

void LibraryMapCanvas::changed() {
    imageStale_ = true;
    paintingStale_ = true;
    setReady(false);
    runner_.abandon();
    polish();
    update();
}

void LibraryMapCanvas::updatePolish() {
    if (!window() || width() <= 0 || height() <= 0) return;
    if (interactive_) {
        // Written back once all of a new region's values have arrived, never one of them alone.
        const MapRegion shown = LibraryMapRegion::shown(region_, width(), height());
        if (shown != region_) {
            region_ = shown;
            Q_EMIT regionChanged();
            Q_EMIT regionEdited();
        }
    }
    using Fit = MapDrawingRules::Fit;
    const Fit onScreen = !image_.isNull() && !imageStale_ ? fit(imagePicture_) : Fit::Leaves;
    setReady(onScreen != Fit::Leaves);
    // One painting at a time, and one that will still serve is left to finish: a drag never piles
    // paintings up on the workers. One that will not stops at its next bin, and the polish after
    // its end paints the view as it then stands.
    const bool paintingServes = paintings_ > 0 && !paintingStale_ && fit(paintingPicture_) != Fit::Leaves;
    if (paintings_ > 0 && !paintingServes) runner_.abandon();
    if (onScreen == Fit::Covers || paintings_ > 0) return;
    startPainting();
}

void LibraryMapCanvas::startPainting() {
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const double margin = interactive_ ? coverMargin : 0;
    // Whole device pixels, and the picture's region for exactly the size they make.
    const QSize deviceSize(int(std::ceil((width() + 2 * margin) * ratio)),
                           int(std::ceil((height() + 2 * margin) * ratio)));
    const MapDrawingRules::Picture picture = MapDrawingRules::around(
        region_, width(), height(), deviceSize.width() / ratio, deviceSize.height() / ratio);
    // A picture too large to make is not tried again until the view changes.
    if (picture == unpaintable_) return;
    // The outline's detail follows the view's span, not the larger picture's.
    const std::size_t level = MapDrawingRules::outlineLevel(region_.latitudeSpan);
    const Colors colors = colors_;
    auto store = WorldOutlineStore::shared(outlineCandidates());
    ++paintings_;
    paintingPicture_ = picture;
    paintingStale_ = false;
    runner_.start<QImage>(
        [region = picture.region, deviceSize, ratio, level, colors, store](OperationScope& scope) {
            // The first painting of a level decodes it here, on this worker.
            const auto outline = store->level(level);
            return paint(region, deviceSize, ratio, outline.get(), colors, [&scope] { return scope.isStale(); });
        },
        OperationRunner::Handlers<QImage>{
            .succeeded =
                [this, picture](QImage image) {
                    if (image.isNull()) {
                        unpaintable_ = picture;
                        return;
                    }
                    image_ = std::move(image);
                    imagePicture_ = picture;
                    imageStale_ = false;
                    imageChanged_ = true;
                    update();
                },
            .failed = {},
            .stopped = {},
            .ended =
                [this](std::exception_ptr) {
                    --paintings_;
                    // Weighs the view again: the new picture may be ready, or the view moved on.
                    polish();
                },
        });
}

// ---- Input ----

void LibraryMapCanvas::setInteractive(bool interactive) {
    if (interactive == interactive_) return;
    interactive_ = interactive;
    setAcceptedMouseButtons(interactive ? Qt::LeftButton : Qt::NoButton);
    setFiltersChildMouseEvents(interactive);
    setActiveFocusOnTab(interactive);
    if (!interactive) {
        pressed_ = false;
        setDragging(false);
    }
    Q_EMIT interactiveChanged();
    changed();
}

void LibraryMapCanvas::setRegion(const MapRegion& region) {
    if (region == region_) return;
    region_ = region;
    Q_EMIT regionChanged();
    moved();
}

void LibraryMapCanvas::edit(const MapRegion& region) {
    if (region == region_) return;
    setRegion(LibraryMapRegion::shown(region, width(), height()));
    Q_EMIT regionEdited();
}

void LibraryMapCanvas::panBy(double dx, double dy) {
    if (!interactive_) return;
    edit(LibraryMapRegion::panned(region_, width(), height(), dx, dy));
}

void LibraryMapCanvas::zoomBy(double factor, double x, double y) {
    if (!interactive_) return;
    edit(LibraryMapRegion::zoomed(region_, width(), height(), factor, x, y));
}

void LibraryMapCanvas::setDragging(bool dragging) {
    if (dragging == dragging_) return;
    dragging_ = dragging;
    Q_EMIT draggingChanged();
    // At rest a stretched picture is painted again for the exact scale.
    moved();
}

bool LibraryMapCanvas::dragTo(QPointF point) {
    if (!dragging_) {
        if (QLineF(pressPoint_, point).length() < QGuiApplication::styleHints()->startDragDistance()) return false;
        setDragging(true);
    }
    const QPointF delta = point - lastPoint_;
    lastPoint_ = point;
    panBy(delta.x(), delta.y());
    return true;
}

void LibraryMapCanvas::mousePressEvent(QMouseEvent* event) {
    if (!interactive_ || event->button() != Qt::LeftButton) return QQuickItem::mousePressEvent(event);
    forceActiveFocus(Qt::MouseFocusReason);
    pressed_ = true;
    pressPoint_ = lastPoint_ = event->position();
    event->accept();
}

void LibraryMapCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QQuickItem::mouseMoveEvent(event);
    // A finger's drag stays open to a pinch: a second finger that lands later takes the points over.
    const bool finger = event->device() && event->device()->type() == QInputDevice::DeviceType::TouchScreen;
    if (dragTo(event->position()) && !finger) setKeepMouseGrab(true);
    event->accept();
}

void LibraryMapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return QQuickItem::mouseReleaseEvent(event);
    if (dragging_) dragTo(event->position());
    mouseUngrabEvent();
    event->accept();
}

void LibraryMapCanvas::mouseUngrabEvent() {
    pressed_ = false;
    setKeepMouseGrab(false);
    setDragging(false);
}

void LibraryMapCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!interactive_ || event->button() != Qt::LeftButton) return QQuickItem::mouseDoubleClickEvent(event);
    zoomBy(0.5, event->position().x(), event->position().y());
    event->accept();
}

void LibraryMapCanvas::wheelEvent(QWheelEvent* event) {
    if (!interactive_) return QQuickItem::wheelEvent(event);
    // A notch (120) comes closer by a factor of √2; touchpads send many small steps.
    const int steps = event->angleDelta().y();
    if (steps != 0) zoomBy(std::pow(2.0, -steps / 240.0), event->position().x(), event->position().y());
    event->accept();
}

void LibraryMapCanvas::keyPressEvent(QKeyEvent* event) {
    if (!interactive_) return QQuickItem::keyPressEvent(event);
    const double quarterX = width() / 4;
    const double quarterY = height() / 4;
    switch (event->key()) {
    case Qt::Key_Left: panBy(quarterX, 0); break;
    case Qt::Key_Right: panBy(-quarterX, 0); break;
    case Qt::Key_Up: panBy(0, quarterY); break;
    case Qt::Key_Down: panBy(0, -quarterY); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomBy(0.5, width() / 2, height() / 2); break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: zoomBy(2, width() / 2, height() / 2); break;
    default: return QQuickItem::keyPressEvent(event);
    }
    event->accept();
}

// A press on a marker is the marker's until it moves past the drag distance: then the map takes
// the pointer and pans, and the marker is not clicked.
bool LibraryMapCanvas::childMouseEventFilter(QQuickItem* child, QEvent* event) {
    if (!interactive_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        pressed_ = true;
        pressPoint_ = lastPoint_ = mapFromItem(child, mouse->position());
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        if (!dragTo(mapFromItem(child, mouse->position()))) return false;
        grabMouse();
        setKeepMouseGrab(true);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (dragging_) {
            mouseUngrabEvent();
            return true;
        }
        pressed_ = false;
        return false;
    default:
        return false;
    }
}

QImage LibraryMapCanvas::paint(const MapRegion& region, QSize deviceSize, qreal ratio,
                                  const WorldOutlineLevel* outline, const Colors& colors,
                                  const std::function<bool()>& stop) {
    // Over opaque water the picture is opaque, and drawn without blending.
    QImage image(deviceSize, colors.water.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(ratio);
    image.fill(colors.water);
    const double width = deviceSize.width() / ratio;
    const double height = deviceSize.height() / ratio;
    const auto projection = MapProjection::make(region, width, height);
    if (!projection) return image;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Nothing beyond the world's edges.
    const MapProjection::Point northWest = projection->project(90, -180);
    const MapProjection::Point southEast = projection->project(-90, 180);
    const QRectF world = QRectF(QPointF(northWest.x, northWest.y), QPointF(southEast.x, southEast.y))
                             .intersected(QRectF(0, 0, width, height));
    if (world.isEmpty()) return image;
    painter.setClipRect(world);

    const double north = std::min(projection->latitudeAt(0), 90.0);
    const double south = std::max(projection->latitudeAt(height), -90.0);
    const double west = std::max(projection->longitudeAt(0), -180.0);
    const double east = std::min(projection->longitudeAt(width), 180.0);

    // The grid's spacing follows the axis where degrees are shortest, longitude.
    const double step = MapDrawingRules::graticuleStep(projection->scale() * projection->lonFactor());
    painter.setPen(QPen(colors.graticule, 1));
    for (double at = std::ceil(south / step) * step; at <= north; at += step) {
        const double y = projection->project(at, 0).y;
        painter.drawLine(QPointF(world.left(), y), QPointF(world.right(), y));
    }
    for (double at = std::ceil(west / step) * step; at <= east; at += step) {
        const double x = projection->project(0, at).x;
        painter.drawLine(QPointF(x, world.top()), QPointF(x, world.bottom()));
    }

    if (!outline || outline->columns == 0) return image;
    QPen pen(colors.outline, 1.2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double side = outline->binSide() / 100.0;
    std::vector<QPointF> points;
    for (std::size_t bin = 0; bin < outline->binCount(); ++bin) {
        const WorldOutlineLevel::Point corner = outline->binCorner(bin);
        const double binWest = corner.longitude / 100.0;
        const double binSouth = corner.latitude / 100.0;
        if (binWest > east || binWest + side < west || binSouth > north || binSouth + side < south) continue;
        if (stop && stop()) throw CancellationError();
        for (std::uint32_t line = outline->binLineStart[bin]; line < outline->binLineStart[bin + 1]; ++line) {
            points.clear();
            for (std::uint32_t point = outline->lineStart[line]; point < outline->lineStart[line + 1]; ++point) {
                const WorldOutlineLevel::Point& at = outline->points[point];
                const MapProjection::Point xy = projection->project(at.latitude / 100.0, at.longitude / 100.0);
                points.emplace_back(xy.x, xy.y);
            }
            painter.drawPolyline(points.data(), int(points.size()));
        }
    }
    return image;
}

// Until the next picture arrives, the last one follows the region: a drag moves it along, a zoom
// scales it, a resize stretches it. Moved at its own scale, it stands on whole device pixels, so
// that its lines stay as sharp as they were painted.
QRectF LibraryMapCanvas::pictureRect() const {
    const MapDrawingRules::Picture& painted = imagePicture_;
    const auto then = MapProjection::make(painted.region, painted.width, painted.height);
    const auto now = MapProjection::make(region_, width(), height());
    if (!then || !now) return boundingRect();
    const auto topLeft = now->project(then->latitudeAt(0), then->longitudeAt(0));
    const auto bottomRight = now->project(then->latitudeAt(painted.height), then->longitudeAt(painted.width));
    QRectF rect(QPointF(topLeft.x, topLeft.y), QPointF(bottomRight.x, bottomRight.y));
    if (!rect.isValid()) return boundingRect();
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    if (std::abs(rect.width() - painted.width) < 1e-6 && std::abs(rect.height() - painted.height) < 1e-6) {
        rect = QRectF(std::round(rect.x() * ratio) / ratio, std::round(rect.y() * ratio) / ratio, painted.width,
                      painted.height);
    }
    return rect;
}

// The set of nodes is made whole, never grown: a node appended below one already in the scene is
// drawn out of place inside a moving view (at a list's origin) and not at all inside a layer. So
// the first picture comes with a new tree, which replaces the water-only one. Only the part of the
// picture inside the item is drawn: the rest lies under the neighbours of a map that does not clip.
QSGNode* LibraryMapCanvas::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<MapNode*>(old);
    const bool withPicture = !image_.isNull();
    if (node && (node->picture != nullptr) != withPicture) {
        delete node;
        node = nullptr;
    }
    if (!node) {
        node = new MapNode;
        node->water = window()->createRectangleNode();
        node->appendChildNode(node->water);
        if (withPicture) {
            node->picture = window()->createImageNode();
            node->picture->setOwnsTexture(true);
            node->picture->setFiltering(QSGTexture::Linear);
            node->appendChildNode(node->picture);
            imageChanged_ = true;
        }
    }
    node->water->setColor(colors_.water);
    if (!withPicture) {
        node->water->setRect(boundingRect());
        return node;
    }
    if (imageChanged_) {
        node->picture->setTexture(window()->createTextureFromImage(image_));
        imageChanged_ = false;
    }
    const QRectF picture = pictureRect();
    const QRectF visible = picture.intersected(boundingRect());
    // Water only where an opaque picture leaves some: every pixel filled twice costs a software
    // renderer as much as the rest of the frame.
    node->water->setRect(visible == boundingRect() && !image_.hasAlphaChannel() ? QRectF() : boundingRect());
    if (visible.isEmpty()) {
        node->picture->setRect(QRectF());
        node->picture->setSourceRect(QRectF());
        return node;
    }
    const double perX = image_.width() / picture.width();
    const double perY = image_.height() / picture.height();
    node->picture->setRect(visible);
    node->picture->setSourceRect(QRectF((visible.x() - picture.x()) * perX, (visible.y() - picture.y()) * perY,
                                        visible.width() * perX, visible.height() * perY));
    return node;
}

}  // namespace kestrune

#include "moc_LibraryMapCanvas.cpp"
