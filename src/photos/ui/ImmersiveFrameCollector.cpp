/*
 * Turns many small cell reports into one ordered hand-over. A report gives the cell a fresh number
 * and queues a flush, which reads the frames only when it runs, so it sees where the cells stand
 * by then. Followed content items feed the same path: a move of one, or of an item above it,
 * renumbers the cells inside it. Cells are held as raw pointers, so a cell must be removed before
 * it is destroyed.
 */
#include "photos/ui/ImmersiveFrameCollector.hpp"

#include "photos/ui/ImmersiveSourceCell.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrune {

ImmersiveFrameCollector& ImmersiveFrameCollector::of(ImmersivePresenting& presenter, const std::string& scope) {
    // The new collector is a child of the presenter, which is how a later call finds it here and
    // how it gets deleted.
    for (auto* collector : presenter.findChildren<ImmersiveFrameCollector*>(Qt::FindDirectChildrenOnly)) {
        if (collector->scope_ == scope) return *collector;
    }
    return *new ImmersiveFrameCollector(presenter, scope);
}

ImmersiveFrameCollector::ImmersiveFrameCollector(ImmersivePresenting& presenter, std::string scope)
    : QObject(&presenter), presenter_(presenter), scope_(std::move(scope)) {}

ImmersiveFrameCollector::~ImmersiveFrameCollector() {
    for (auto& [content, followed] : followed_) unwatch(followed);
}

void ImmersiveFrameCollector::follow(QQuickItem& content) {
    Followed& followed = followed_[&content];
    // Further follows of the same content only raise the count; the connections are made once and
    // last until the count is back at zero.
    if (followed.follows++ > 0) return;
    followed.content = &content;
    watch(followed);
    cellsFollowAgain();
}

void ImmersiveFrameCollector::unfollow(QQuickItem& content) {
    const auto found = followed_.find(&content);
    if (found == followed_.end() || --found->second.follows > 0) return;
    unwatch(found->second);
    followed_.erase(found);
    // Runs after the erase, so a cell that asks follows() now gets no and can watch for itself.
    cellsFollowAgain();
}

bool ImmersiveFrameCollector::follows(const QQuickItem& item) const {
    return followed_.find(&item) != followed_.end();
}

void ImmersiveFrameCollector::watch(Followed& followed) {
    // Watching again after a parent change starts from nothing, otherwise the items still above
    // would be connected twice.
    unwatch(followed);
    QQuickItem* content = followed.content;
    if (!content) return;
    const auto moved = [this, content] { contentMoved(content); };
    // As a cell follows the items above it: see ImmersiveSource.
    for (QQuickItem* above = content; above; above = above->parentItem()) {
        followed.connections.push_back(connect(above, &QQuickItem::xChanged, this, moved));
        followed.connections.push_back(connect(above, &QQuickItem::yChanged, this, moved));
        followed.connections.push_back(connect(above, &QQuickItem::scaleChanged, this, moved));
        followed.connections.push_back(connect(above, &QQuickItem::rotationChanged, this, moved));
        // Another parent means other items above, so the whole chain is connected anew. The entry
        // is looked up again rather than captured, as it may have been erased.
        followed.connections.push_back(connect(above, &QQuickItem::parentChanged, this, [this, content, moved] {
            if (const auto found = followed_.find(content); found != followed_.end()) watch(found->second);
            moved();
        }));
    }
    // A content item gone takes its cells with it; they report no more through it.
    followed.connections.push_back(connect(content, &QObject::destroyed, this, [this, content] {
        // The item is already being destroyed, so its pointer serves only as a key here.
        if (const auto found = followed_.find(content); found != followed_.end()) {
            unwatch(found->second);
            followed_.erase(found);
            cellsFollowAgain();
        }
    }));
}

void ImmersiveFrameCollector::unwatch(Followed& followed) {
    for (const auto& connection : followed.connections) QObject::disconnect(connection);
    followed.connections.clear();
}

void ImmersiveFrameCollector::contentMoved(QQuickItem* content) {
    std::vector<std::pair<std::uint64_t, ImmersiveSourceCell*>> inside;
    for (const auto& [cell, order] : cells_) {
        if (cell->followedBy() == content) inside.emplace_back(order, cell);
    }
    if (inside.empty()) return;
    // Sorting by the old numbers keeps the cells' relative order: with 4 and 7 given and 10 next,
    // they become 10 and 11. Otherwise a scroll could change which of two cells with one id wins.
    std::sort(inside.begin(), inside.end());
    for (const auto& [order, cell] : inside) cells_[cell] = nextReport_++;
    queueFlush();
}

void ImmersiveFrameCollector::cellsFollowAgain() {
    // Works on a copy, so a cell that calls moved or remove while following again cannot upset the
    // loop; the QPointers skip cells destroyed meanwhile.
    std::vector<QPointer<ImmersiveSourceCell>> cells;
    cells.reserve(cells_.size());
    for (const auto& [cell, order] : cells_) cells.emplace_back(cell);
    for (const auto& cell : cells) {
        if (cell) cell->followAgain();
    }
}

void ImmersiveFrameCollector::moved(ImmersiveSourceCell& cell) {
    cells_[&cell] = nextReport_++;
    queueFlush();
}

void ImmersiveFrameCollector::remove(ImmersiveSourceCell& cell) {
    // The flush hands on a dictionary without this cell's frame, or with that of another cell
    // showing the same id.
    if (cells_.erase(&cell) > 0) queueFlush();
}

void ImmersiveFrameCollector::queueFlush() {
    if (flushQueued_) return;
    flushQueued_ = true;
    // Cells move one property at a time and a scroll moves them all: one dictionary per turn.
    QMetaObject::invokeMethod(this, &ImmersiveFrameCollector::flush, Qt::QueuedConnection);
}

void ImmersiveFrameCollector::flush() {
    // Cleared first, so a report made while the frames are handed on queues a flush of its own.
    flushQueued_ = false;
    std::vector<std::pair<std::uint64_t, ImmersiveSourceCell*>> reports;
    reports.reserve(cells_.size());
    for (const auto& [cell, order] : cells_) reports.emplace_back(order, cell);
    std::sort(reports.begin(), reports.end());
    ImmersivePresenting::Frames frames;
    // Oldest report first, so a later cell with the same id overwrites the earlier frame. A cell
    // without a frame overwrites nothing.
    for (const auto& [order, cell] : reports) {
        if (cell->itemIDString().empty()) continue;
        if (const auto frame = cell->windowFrame()) frames[cell->itemIDString()] = *frame;
    }
    // Empty until the first hand-over, so even a first dictionary without frames is passed on.
    if (handed_ == frames) return;
    handed_ = frames;
    presenter_.updateFrames(scope_, frames);
}

}  // namespace kestrune

#include "moc_ImmersiveFrameCollector.cpp"
