#pragma once

#include "photos/ui/ImmersivePresenting.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ImmersiveSourceCell;

// Gathers where the cells of one grid stand and hands the viewer one dictionary per turn of the
// event loop, however many cells moved: the latest report of an id wins, cells that are gone or
// not shown are left out, and a dictionary equal to the last one handed on is not handed again.
// One per scope of a window's viewer, a child of it. Main thread only.
class ImmersiveFrameCollector : public QObject {
    Q_OBJECT

public:
    // The collector of `scope` in the window of `presenter`, made on first use.
    static ImmersiveFrameCollector& of(ImmersivePresenting& presenter, const std::string& scope);

    ~ImmersiveFrameCollector() override;

    const std::string& scope() const { return scope_; }

    // The cell may stand elsewhere or show another item; it is now the latest to report.
    void moved(ImmersiveSourceCell& cell);
    // The cell reports no more (destroyed, or moved to another scope).
    void remove(ImmersiveSourceCell& cell);

    // Follows the moves of `content` (a grid's content item) and of every item above it for the
    // cells inside it, once for all of them; each follow is ended by one unfollow.
    void follow(QQuickItem& content);
    void unfollow(QQuickItem& content);
    // `item` is followed that way.
    bool follows(const QQuickItem& item) const;

private:
    struct Followed {
        QPointer<QQuickItem> content;
        int follows = 0;
        std::vector<QMetaObject::Connection> connections;
    };

    ImmersiveFrameCollector(ImmersivePresenting& presenter, std::string scope);

    void queueFlush();
    void flush();
    void watch(Followed& followed);
    void unwatch(Followed& followed);
    // Every cell inside `content` moved with it: they report again, in the order they had.
    void contentMoved(QQuickItem* content);
    // The cells follow again what the collector no longer, or now, follows for them.
    void cellsFollowAgain();

    ImmersivePresenting& presenter_;
    std::string scope_;
    // Each cell with the order of its latest report.
    std::map<ImmersiveSourceCell*, std::uint64_t> cells_;
    std::uint64_t nextReport_ = 0;
    bool flushQueued_ = false;
    std::optional<ImmersivePresenting::Frames> handed_;
    std::map<const QQuickItem*, Followed> followed_;
};

}  // namespace kestrune
