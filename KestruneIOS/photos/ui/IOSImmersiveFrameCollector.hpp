#pragma once

#include "photos/ui/IOSImmersivePresenting.hpp"

#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestrune {

class IOSImmersiveSourceCell;

// Gathers where the cells of one grid stand and hands the viewer one dictionary per turn of the
// event loop, however many cells moved: the latest report of an id wins, cells that are gone or
// not shown are left out, and a dictionary equal to the last one handed on is not handed again.
// One per scope of a window's viewer, a child of it. Main thread only.
class IOSImmersiveFrameCollector : public QObject {
    Q_OBJECT

public:
    // The collector of `scope` in the window of `presenter`, made on first use.
    static IOSImmersiveFrameCollector& of(IOSImmersivePresenting& presenter, const std::string& scope);

    const std::string& scope() const { return scope_; }

    // The cell may stand elsewhere or show another item; it is now the latest to report.
    void moved(IOSImmersiveSourceCell& cell);
    // The cell reports no more (destroyed, or moved to another scope).
    void remove(IOSImmersiveSourceCell& cell);

private:
    IOSImmersiveFrameCollector(IOSImmersivePresenting& presenter, std::string scope);

    void queueFlush();
    void flush();

    IOSImmersivePresenting& presenter_;
    std::string scope_;
    // Each cell with the order of its latest report.
    std::map<IOSImmersiveSourceCell*, std::uint64_t> cells_;
    std::uint64_t nextReport_ = 0;
    bool flushQueued_ = false;
    std::optional<IOSImmersivePresenting::Frames> handed_;
};

}  // namespace kestrune
