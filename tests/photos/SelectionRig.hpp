#pragma once

// A grid for drag-to-select of the tests' own: a scroll host and a probe over plain numbers, a
// frame clock that only records, and a selection the coordinator writes into.
#include "photos/PhotoSelectionInteractionCoordinator.hpp"

#include "support/ManualStepScheduler.hpp"

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrune::testing {

class RigScrollHost final : public PhotoSelectionScrollHost {
public:
    double offset() const override { return offset_; }
    void setOffset(double offset) override {
        offset_ = offset;
        ++writes;
    }
    double topInset() const override { return top; }
    double bottomInset() const override { return bottom; }
    double contentHeight() const override { return content; }
    PhotoRect windowBounds() const override { return bounds; }

    double offset_ = 0;
    double top = 0;
    double bottom = 0;
    double content = 0;
    PhotoRect bounds;
    int writes = 0;
};

// Lies over the grid content, which the host shows from its offset on.
class RigProbe final : public PhotoSelectionLayoutProbe {
public:
    explicit RigProbe(std::weak_ptr<const RigScrollHost> host) : host_(std::move(host)) {}
    bool hasWindow() const override { return inWindow; }
    PhotoPoint fromWindow(PhotoPoint p) const override {
        const auto host = host_.lock();
        if (!host) return p;
        return {p.x - host->bounds.x, p.y - host->bounds.y + host->offset_};
    }
    double width() const override { return gridWidth; }

    bool inWindow = true;
    double gridWidth = 400;

private:
    std::weak_ptr<const RigScrollHost> host_;
};

class RigFrameClock final : public PhotoSelectionFrameClock {
public:
    void start() override {
        running = true;
        ++starts;
    }
    void stop() override { running = false; }

    bool running = false;
    int starts = 0;
};

// Four columns of 98-point cells with 2-point gaps (a pitch of 100) on a 400 x 600 viewport at
// the window's origin; item i is "p<i>".
struct SelectionRig {
    using Change = PhotoRangeSelection::Change;
    using Touch = PhotoSelectionRecognizer::Touch;

    explicit SelectionRig(int items = 40) : ids(makeIDs(items)) {
        host->bounds = {0, 0, 400, 600};
        host->content = rows() * 100 - 2;
    }

    static std::vector<std::string> makeIDs(int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back("p" + std::to_string(i));
        return out;
    }
    int rows() const { return (static_cast<int>(ids.size()) + 3) / 4; }

    PhotoSelectionInteractionConfiguration configuration() {
        PhotoSelectionInteractionConfiguration c;
        c.orderedIDs = ids;
        c.enabled = true;
        c.columns = 4;
        c.cellWidth = 98;
        c.spacing = 2;
        c.leadingPlaceholders = 0;
        c.selected = [this] { return selected; };
        c.applySelection = [this](const Change& change) {
            writes.push_back(change);
            for (const auto& id : change.toDeselect) selected.erase(id);
            selected.insert(change.toSelect.begin(), change.toSelect.end());
        };
        c.onRangeActiveChanged = [this](bool active) { reports.push_back(active); };
        return c;
    }

    // Configured and attached, as a grid in selection mode shows it.
    SelectionRig& start() {
        coordinator.update(configuration(), probe);
        coordinator.attach(probe, host);
        return *this;
    }

    // The centre of item `index`'s cell in window coordinates at the present offset.
    PhotoPoint cell(int index) const {
        return {(index % 4) * 100 + 49.0, (index / 4) * 100 + 49.0 - host->offset_};
    }

    // Drags from `from` to `to` in one finger's touch events (key 1), `steps` moves apart.
    bool drag(PhotoPoint from, PhotoPoint to, int steps = 4, double t0 = 0) {
        auto& r = coordinator.recognizer();
        r.touchesBegan({{1, from, t0}});
        for (int i = 1; i <= steps; ++i) {
            const double f = double(i) / steps;
            r.touchesMoved({{1, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, t0 + 0.01 * i}});
        }
        return coordinator.rangeActive();
    }
    void lift(PhotoPoint at, int key = 1, double t = 1) { coordinator.recognizer().touchesEnded({{key, at, t}}); }

    std::set<std::string> named(std::initializer_list<int> indices) const {
        std::set<std::string> out;
        for (int i : indices) out.insert(ids[static_cast<std::size_t>(i)]);
        return out;
    }

    std::vector<std::string> ids;
    ManualStepScheduler scheduler;
    RigFrameClock clock;
    std::shared_ptr<RigScrollHost> host = std::make_shared<RigScrollHost>();
    std::shared_ptr<RigProbe> probe = std::make_shared<RigProbe>(host);
    std::set<std::string> selected;
    std::vector<Change> writes;
    std::vector<bool> reports;
    PhotoSelectionInteractionCoordinator coordinator{scheduler, clock};
};

}  // namespace kestrune::testing
