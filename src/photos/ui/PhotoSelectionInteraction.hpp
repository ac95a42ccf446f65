#pragma once

#include "photos/PhotoSelectionInteractionCoordinator.hpp"
#include "photos/ui/QtDelayedStepScheduler.hpp"
#include "platform/ui/ScenePhase.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrune {

class PhotoSelectionBinding;

// Drag-to-select on a grid: lay it over exactly the grid's content, inside the grid's Flickable
// (its origin at the first row's top-left, its width the grid's), and bind the grid's items,
// layout and selection mode. It takes a left-button press or a finger on an item in selection
// mode and keeps the Flickable out of that gesture until a mostly vertical move makes it a scroll;
// a sideways one selects the run from that item to the one under the pointer, a second finger or
// the wheel scrolls while it runs, and holding near the top or bottom edge scrolls by itself.
// A press it takes that lifts without moving is the grid's tap (`tapped`), a finger held there the
// grid's press-and-hold (`held`). Everything else (right clicks, touches off the items, anything
// outside selection mode) passes through to the grid.
//
// The selection holder (`selection`, an PhotoSelectionBinding) gets at most one write per
// frame, whatever the range changed in it. Main thread only.
class PhotoSelectionInteraction : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The items in grid order: row by row, left to right.
    Q_PROPERTY(QStringList orderedIDs READ orderedIDs WRITE setOrderedIDs NOTIFY configurationChanged)
    // The grid is in selection mode and may take a drag.
    Q_PROPERTY(bool interactionEnabled READ interactionEnabled WRITE setInteractionEnabled NOTIFY configurationChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY configurationChanged)
    // A cell's side and the gap between cells, points.
    Q_PROPERTY(double cellWidth READ cellWidth WRITE setCellWidth NOTIFY configurationChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY configurationChanged)
    // The band at the top of the Flickable that counts as outside the grid (a bar lies over it).
    Q_PROPERTY(double topExclusion READ topExclusion WRITE setTopExclusion NOTIFY configurationChanged)
    // Empty cells before the first item; -1: as many as fill the last row.
    Q_PROPERTY(int leadingPlaceholders READ leadingPlaceholders WRITE setLeadingPlaceholders NOTIFY
                   configurationChanged)
    // The holder of the selection; an object that implements PhotoSelectionBinding.
    Q_PROPERTY(QObject* selection READ selectionObject WRITE setSelectionObject NOTIFY configurationChanged)
    // The window's phase: leaving `active` ends a range at once and takes no new one until the
    // next change of the configuration.
    Q_PROPERTY(kestrune::ScenePhases::ScenePhase scenePhase READ scenePhase WRITE setScenePhase NOTIFY
                   scenePhaseChanged)
    // A range runs; true at its start, false at once when it ends by a lift or the window, on the
    // next turn when a change of the grid ended it.
    Q_PROPERTY(bool rangeActive READ rangeActive NOTIFY rangeActiveChanged)

public:
    explicit PhotoSelectionInteraction(QQuickItem* parent = nullptr);
    ~PhotoSelectionInteraction() override;

    QStringList orderedIDs() const { return orderedIDList_; }
    void setOrderedIDs(const QStringList& ids);
    bool interactionEnabled() const { return enabled_; }
    void setInteractionEnabled(bool enabled);
    int columns() const { return columns_; }
    void setColumns(int columns);
    double cellWidth() const { return cellWidth_; }
    void setCellWidth(double width);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    double topExclusion() const { return topExclusion_; }
    void setTopExclusion(double exclusion);
    int leadingPlaceholders() const { return leadingPlaceholders_; }
    void setLeadingPlaceholders(int count);
    QObject* selectionObject() const { return selectionObject_; }
    void setSelectionObject(QObject* selection);
    ScenePhase scenePhase() const { return scenePhase_; }
    void setScenePhase(ScenePhase phase);
    bool rangeActive() const { return rangeActive_; }

    const PhotoSelectionInteractionCoordinator& coordinator() const { return *coordinator_; }
    // The Flickable the item found around itself; null while it has none.
    QQuickItem* scrollView() const { return flickable_; }

Q_SIGNALS:
    void configurationChanged();
    void scenePhaseChanged();
    void rangeActiveChanged();
    // A press taken on an item lifted without moving, at `position` in the item's coordinates.
    void tapped(QPointF position);
    // A finger taken on an item held still for the press-and-hold time.
    void held(QPointF position);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;

private Q_SLOTS:
    void refreshRangeAfterScroll();

private:
    class Probe;
    class FlickableHost;
    class WindowFrameClock;

    // Hands the coordinator the present configuration.
    void configure();
    // Finds the Flickable around the item and attaches to it.
    void attach();
    void followFlickable(QQuickItem* flickable);
    PhotoSelectionBinding* binding() const;
    // Collects one change of the range for the next write.
    void collect(const PhotoRangeSelection::Change& change);
    // Writes what was collected, in one write.
    void flush();
    void reportRangeActive(bool active);
    void frame(PhotoSelectionInteractionCoordinator::Frame frame);
    // After each event: a gesture the recognizer gave up goes back to the Flickable.
    void updateGrabs();
    void cancelDownTouches();
    // A scroll decided on `point`: the Flickable takes it from here as if pressed now.
    void handOver(QPointerEvent* event, const QEventPoint& point);
    // Before a lift: the owner still undecided, near where it came down, and not held.
    bool liftIsTap(int key, QPointF scenePosition) const;
    void forward(QEvent::Type type, const QEventPoint& point, Qt::KeyboardModifiers modifiers);
    void endForwarding();
    void holdElapsed();

    // Makes orderedIDs_ and knownIDs_ follow orderedIDList_, once per list.
    void convertIDs();

    QStringList orderedIDList_;
    std::vector<std::string> orderedIDs_;
    // Views of orderedIDs_'s strings, made again with them.
    std::unordered_set<std::string_view> knownIDs_;
    bool idsConverted_ = true;
    bool enabled_ = false;
    int columns_ = 0;
    double cellWidth_ = 0;
    double spacing_ = 0;
    double topExclusion_ = 0;
    int leadingPlaceholders_ = -1;
    QPointer<QObject> selectionObject_;
    ScenePhase scenePhase_ = ScenePhase::active;
    bool rangeActive_ = false;
    bool completed_ = false;

    PhotoRangeSelection::Change pending_;
    // The keys of the touch points (and the mouse) down on the item.
    std::set<int> down_;
    // The touch event being handled lifted a point: the ungrab that follows is no steal.
    bool releasing_ = false;
    // The owner finger's press-and-hold, while it is undecided.
    QTimer holdTimer_;
    bool heldDown_ = false;
    // The finger whose scroll this item passes on to the Flickable as a mouse.
    std::optional<int> forwarded_;
    QPointer<QQuickItem> flickable_;
    std::vector<QMetaObject::Connection> flickableConnections_;

    QtDelayedStepScheduler scheduler_;
    std::unique_ptr<WindowFrameClock> clock_;
    std::shared_ptr<Probe> probe_;
    std::shared_ptr<FlickableHost> host_;
    // Last: it calls back into the members above until it goes.
    std::unique_ptr<PhotoSelectionInteractionCoordinator> coordinator_;
};

}  // namespace kestrune
