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
        changed();                                     \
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
    if (newGeometry.size() != oldGeometry.size()) changed();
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

// Many changes in one frame (a new region sets four values) start one painting, in the polish.
void LibraryMapCanvas::changed() {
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
    // One painting at a time: a superseded one stops at its next bin, and the newest region is
    // painted once it has, so a drag never piles paintings up on the workers.
    if (paintings_ > 0) {
        paintAfter_ = true;
        return;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QSize deviceSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    const MapRegion region = region_;
    const Colors colors = colors_;
    auto store = WorldOutlineStore::shared(outlineCandidates());
    ++paintings_;
    runner_.start<QImage>(
        [region, deviceSize, ratio, colors, store](OperationScope& scope) {
            // The first painting of a level decodes it here, on this worker.
            const auto level = store->level(MapDrawingRules::outlineLevel(region.latitudeSpan));
            return paint(region, deviceSize, ratio, level.get(), colors, [&scope] { return scope.isStale(); });
        },
        OperationRunner::Handlers<QImage>{
            .succeeded =
                [this, region, size = QSizeF(width(), height())](QImage image) {
                    image_ = std::move(image);
                    imageRegion_ = region;
                    imageSize_ = size;
                    imageChanged_ = true;
                    update();
                    setReady(true);
                },
            .failed = {},
            .stopped = {},
            .ended =
                [this](std::exception_ptr) {
                    --paintings_;
                    if (paintAfter_ && paintings_ == 0) {
                        paintAfter_ = false;
                        polish();
                    }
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
    changed();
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
    QImage image(deviceSize, QImage::Format_ARGB32_Premultiplied);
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
// scales it, a resize stretches it.
QRectF LibraryMapCanvas::pictureRect() const {
    const auto painted = MapProjection::make(imageRegion_, imageSize_.width(), imageSize_.height());
    const auto now = MapProjection::make(region_, width(), height());
    if (!painted || !now) return boundingRect();
    const auto topLeft = now->project(painted->latitudeAt(0), painted->longitudeAt(0));
    const auto bottomRight =
        now->project(painted->latitudeAt(imageSize_.height()), painted->longitudeAt(imageSize_.width()));
    const QRectF rect(QPointF(topLeft.x, topLeft.y), QPointF(bottomRight.x, bottomRight.y));
    return rect.isValid() ? rect : boundingRect();
}

// The set of nodes is made whole, never grown: a node appended below one already in the scene is
// drawn out of place inside a moving view (at a list's origin) and not at all inside a layer. So
// the first picture comes with a new tree, which replaces the water-only one.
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
    node->water->setRect(boundingRect());
    node->water->setColor(colors_.water);
    if (!withPicture) return node;
    if (imageChanged_) {
        node->picture->setTexture(window()->createTextureFromImage(image_));
        imageChanged_ = false;
    }
    node->picture->setRect(pictureRect());
    return node;
}

}  // namespace kestrune

#include "moc_LibraryMapCanvas.cpp"
