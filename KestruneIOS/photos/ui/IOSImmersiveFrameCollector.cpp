/*
 * Turns many small reports of movement into one dictionary of window frames for the presenter. A
 * cell reports through moved(), which stamps it with a rising number and queues a flush; the flush
 * asks each cell for its frame in the order of those numbers. Content items can be followed here
 * once for all the cells inside them, and their movement stamps those cells together.
 */
#include "photos/ui/IOSImmersiveFrameCollector.hpp"

#include "photos/ui/IOSImmersiveSourceCell.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrune {

IOSImmersiveFrameCollector& IOSImmersiveFrameCollector::of(IOSImmersivePresenting& presenter, const std::string& scope) {
    for (auto* collector : presenter.findChildren<IOSImmersiveFrameCollector*>(Qt::FindDirectChildrenOnly)) {
        if (collector->scope_ == scope) return *collector;
    }
    // Owned by the presenter through the QObject parent, which is also how the search above finds
    // it the next time.
    return *new IOSImmersiveFrameCollector(presenter, scope);
}

IOSImmersiveFrameCollector::IOSImmersiveFrameCollector(IOSImmersivePresenting& presenter, std::string scope)
    : QObject(&presenter), presenter_(presenter), scope_(std::move(scope)) {}

IOSImmersiveFrameCollector::~IOSImmersiveFrameCollector() {
    for (auto& [content, followed] : followed_) unwatch(followed);
}

void IOSImmersiveFrameCollector::follow(QQuickItem& content) {
    Followed& followed = followed_[&content];
    // Follows are counted: two calls for one content item need two unfollows before its
    // connections go, and only the first call makes them.
    if (followed.follows++ > 0) return;
    followed.content = &content;
    watch(followed);
    // What follows() answers has just changed, so the cells choose again which items they follow
    // themselves.
    cellsFollowAgain();
}

void IOSImmersiveFrameCollector::unfollow(QQuickItem& content) {
    const auto found = followed_.find(&content);
    if (found == followed_.end() || --found->second.follows > 0) return;
    unwatch(found->second);
    followed_.erase(found);
    cellsFollowAgain();
}

bool IOSImmersiveFrameCollector::follows(const QQuickItem& item) const {
    return followed_.find(&item) != followed_.end();
}

void IOSImmersiveFrameCollector::watch(Followed& followed) {
    // Drops the earlier connections first, so watching again never leaves a signal connected
    // twice.
    unwatch(followed);
    QQuickItem* content = followed.content;
    if (!content) return;
    const auto moved = [this, content] { contentMoved(content); };
    // As a cell follows the items above it: see IOSImmersiveSource.
    for (QQuickItem* above = content; above; above = above->parentItem()) {
        followed.connections.push_back(connect(above, &QQuickItem::xChanged, this, moved));
        followed.connections.push_back(connect(above, &QQuickItem::yChanged, this, moved));
        followed.connections.push_back(connect(above, &QQuickItem::scaleChanged, this, moved));
        followed.connections.push_back(connect(above, &QQuickItem::rotationChanged, this, moved));
        // A new parent anywhere up the chain makes the connections above it stale, so the whole
        // chain is walked again before the move is reported.
        followed.connections.push_back(connect(above, &QQuickItem::parentChanged, this, [this, content, moved] {
            if (const auto found = followed_.find(content); found != followed_.end()) watch(found->second);
            moved();
        }));
    }
    // A content item gone takes its cells with it; they report no more through it.
    followed.connections.push_back(connect(content, &QObject::destroyed, this, [this, content] {
        // The pointer serves only as a key here, since the item is already being destroyed.
        if (const auto found = followed_.find(content); found != followed_.end()) {
            unwatch(found->second);
            followed_.erase(found);
            cellsFollowAgain();
        }
    }));
}

void IOSImmersiveFrameCollector::unwatch(Followed& followed) {
    for (const auto& connection : followed.connections) QObject::disconnect(connection);
    followed.connections.clear();
}

void IOSImmersiveFrameCollector::contentMoved(QQuickItem* content) {
    std::vector<std::pair<std::uint64_t, IOSImmersiveSourceCell*>> inside;
    for (const auto& [cell, order] : cells_) {
        if (cell->followedBy() == content) inside.emplace_back(order, cell);
    }
    if (inside.empty()) return;
    // Renumbered in their old order, so which of two cells with the same id is the latest does not
    // change: with nextReport_ at 10, cells stamped 3 and 7 become 10 and 11.
    std::sort(inside.begin(), inside.end());
    for (const auto& [order, cell] : inside) cells_[cell] = nextReport_++;
    queueFlush();
}

void IOSImmersiveFrameCollector::cellsFollowAgain() {
    // A copy, so the loop does not walk cells_ while cells run their own code; the guarded
    // pointers skip a cell destroyed on the way.
    std::vector<QPointer<IOSImmersiveSourceCell>> cells;
    cells.reserve(cells_.size());
    for (const auto& [cell, order] : cells_) cells.emplace_back(cell);
    for (const auto& cell : cells) {
        if (cell) cell->followAgain();
    }
}

void IOSImmersiveFrameCollector::moved(IOSImmersiveSourceCell& cell) {
    cells_[&cell] = nextReport_++;
    queueFlush();
}

void IOSImmersiveFrameCollector::remove(IOSImmersiveSourceCell& cell) {
    if (cells_.erase(&cell) > 0) queueFlush();
}

void IOSImmersiveFrameCollector::queueFlush() {
    if (flushQueued_) return;
    flushQueued_ = true;
    // Cells move one property at a time and a scroll moves them all: one dictionary per turn.
    QMetaObject::invokeMethod(this, &IOSImmersiveFrameCollector::flush, Qt::QueuedConnection);
}

void IOSImmersiveFrameCollector::flush() {
    // Cleared before the work, so a move reported during this flush queues another one instead of
    // being lost.
    flushQueued_ = false;
    std::vector<std::pair<std::uint64_t, IOSImmersiveSourceCell*>> reports;
    reports.reserve(cells_.size());
    for (const auto& [cell, order] : cells_) reports.emplace_back(order, cell);
    // Oldest first, so a later report overwrites an earlier one of the same id: of cells stamped 4
    // and 9, the frame of 9 stays. A cell without a frame writes nothing and leaves the other's in
    // place.
    std::sort(reports.begin(), reports.end());
    IOSImmersivePresenting::Frames frames;
    for (const auto& [order, cell] : reports) {
        if (cell->itemIDString().empty()) continue;
        if (const auto frame = cell->windowFrame()) frames[cell->itemIDString()] = *frame;
    }
    // handed_ is empty before the first flush and then equals no dictionary, so the first one is
    // handed on even without frames.
    if (handed_ == frames) return;
    handed_ = frames;
    presenter_.updateFrames(scope_, frames);
}

}  // namespace kestrune
