#pragma once

#include "collections/MapDrawingRules.hpp"
#include "collections/MapRegion.hpp"
#include "collections/WorldOutlineLevel.hpp"
#include "collections/WorldOutlineStore.hpp"
#include "platform/ui/OperationRunner.hpp"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace kestrune {

// A map drawn offline: water, a grid of latitudes and longitudes, and the world's coastline
// outline at the level of detail the region needs. The picture is painted on a worker at the
// item's device size and drawn through the scene graph, so it draws offscreen too; a picture
// made for a region or size that changed meanwhile is dropped. An interactive map paints
// `coverMargin` pixels more on every side and moves that picture while it is dragged, painting
// anew only when the view nears its edge, the scale changes, or the map comes to rest stretched.
//
// Input is opt-in: an interactive map pans when dragged (also from a marker among its children),
// zooms about the pointer with the wheel and a double click, pans a quarter of the view with the
// arrow keys and zooms with + and −. It then moves itself and reports each move, and it writes
// back the region it really shows for its size, so that whoever binds its region follows it.
class LibraryMapCanvas : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY regionChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY regionChanged)
    Q_PROPERTY(double latitudeSpan READ latitudeSpan WRITE setLatitudeSpan NOTIFY regionChanged)
    Q_PROPERTY(double longitudeSpan READ longitudeSpan WRITE setLongitudeSpan NOTIFY regionChanged)
    Q_PROPERTY(QColor waterColor READ waterColor WRITE setWaterColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor graticuleColor READ graticuleColor WRITE setGraticuleColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineColor READ outlineColor WRITE setOutlineColor NOTIFY colorsChanged)
    // True once the picture on screen is the one for the current region, size and colours.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    // A drag is under way.
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    struct Colors {
        QColor water{0xc9, 0xdd, 0xee};
        QColor graticule{0xff, 0xff, 0xff, 0x8c};
        QColor outline{0x4f, 0x6b, 0x7f};
    };

    // Pixels an interactive map paints beyond its view on every side.
    static constexpr double coverMargin = 256;
    // How much a dragged map's picture may be stretched (a pan north or south changes the scale
    // of longitudes) before a new one is painted; at rest it is painted for the exact scale.
    static constexpr double dragStretch = 0.03;

    explicit LibraryMapCanvas(QQuickItem* parent = nullptr);
    ~LibraryMapCanvas() override;

    double latitude() const { return region_.latitude; }
    void setLatitude(double value);
    double longitude() const { return region_.longitude; }
    void setLongitude(double value);
    double latitudeSpan() const { return region_.latitudeSpan; }
    void setLatitudeSpan(double value);
    double longitudeSpan() const { return region_.longitudeSpan; }
    void setLongitudeSpan(double value);
    const MapRegion& region() const { return region_; }
    QColor waterColor() const { return colors_.water; }
    void setWaterColor(const QColor& color);
    QColor graticuleColor() const { return colors_.graticule; }
    void setGraticuleColor(const QColor& color);
    QColor outlineColor() const { return colors_.outline; }
    void setOutlineColor(const QColor& color);
    bool ready() const { return ready_; }
    bool interactive() const { return interactive_; }
    void setInteractive(bool interactive);
    bool dragging() const { return dragging_; }
    // Paintings of this map still on a worker, superseded ones on their way out included.
    std::size_t rastersInFlight() const { return runner_.runningTaskCount(); }

    // Moves of an interactive map, also for gestures handled around it (a pinch): the content
    // dragged by (dx, dy) pixels; the spans multiplied by `factor` about (x, y).
    Q_INVOKABLE void panBy(double dx, double dy);
    Q_INVOKABLE void zoomBy(double factor, double x, double y);
    void setRegion(const MapRegion& region);

    // Paints `region` into an image of `deviceSize` pixels (`ratio` device pixels per item pixel):
    // water, the grid and, when given, the outline's lines, nothing beyond ±180° or ±90°. Any
    // thread; `stop` is asked between bins and ends the painting with a CancellationError.
    static QImage paint(const MapRegion& region, QSize deviceSize, qreal ratio, const WorldOutlineLevel* outline,
                        const Colors& colors, const std::function<bool()>& stop = {});

    // Where the program looks for the outline file: beside itself, then in its data folder.
    static std::vector<std::filesystem::path> outlineCandidates();

Q_SIGNALS:
    void regionChanged();
    void colorsChanged();
    void readyChanged();
    void interactiveChanged();
    void draggingChanged();
    // The map moved itself (input, or the region it really shows): its region is the new one.
    void regionEdited();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool childMouseEventFilter(QQuickItem* child, QEvent* event) override;

private:
    // The region or size changed: the picture may still serve.
    void moved();
    // The colours, the device pixel ratio or the window changed: the picture does not serve.
    void changed();
    void setReady(bool ready);
    // How the picture on screen, or `painted`, serves the view as it stands.
    MapDrawingRules::Fit fit(const MapDrawingRules::Picture& painted) const;
    void startPainting();
    void edit(const MapRegion& region);
    void setDragging(bool dragging);
    // A left-button move from the last point: past the drag distance it pans.
    bool dragTo(QPointF point);

    QRectF pictureRect() const;

    MapRegion region_{0, 0, 0.32, 0.32};
    Colors colors_;
    QImage image_;
    // What the picture shows: its region and its size in item pixels.
    MapDrawingRules::Picture imagePicture_;
    // The picture on screen was made with other colours or for another window or pixel ratio.
    bool imageStale_ = false;
    bool imageChanged_ = false;
    // What the painting under way paints, and whether something changed since that it cannot show.
    MapDrawingRules::Picture paintingPicture_;
    bool paintingStale_ = false;
    // The last picture whose image could not be made.
    MapDrawingRules::Picture unpaintable_;
    bool ready_ = false;
    bool interactive_ = false;
    bool dragging_ = false;
    bool pressed_ = false;
    QPointF pressPoint_;
    QPointF lastPoint_;
    // Paintings started whose end has not come back yet.
    int paintings_ = 0;
    // Last member: cancelled and joined first.
    OperationRunner runner_{*this};
};

}  // namespace kestrune
