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
    return *new IOSImmersiveFrameCollector(presenter, scope);
}

IOSImmersiveFrameCollector::IOSImmersiveFrameCollector(IOSImmersivePresenting& presenter, std::string scope)
    : QObject(&presenter), presenter_(presenter), scope_(std::move(scope)) {}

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
    flushQueued_ = false;
    std::vector<std::pair<std::uint64_t, IOSImmersiveSourceCell*>> reports;
    reports.reserve(cells_.size());
    for (const auto& [cell, order] : cells_) reports.emplace_back(order, cell);
    std::sort(reports.begin(), reports.end());
    IOSImmersivePresenting::Frames frames;
    for (const auto& [order, cell] : reports) {
        if (cell->itemIDString().empty()) continue;
        if (const auto frame = cell->windowFrame()) frames[cell->itemIDString()] = *frame;
    }
    if (handed_ == frames) return;
    handed_ = frames;
    presenter_.updateFrames(scope_, frames);
}

}  // namespace kestrune
