#pragma once

#include "photos/ui/ImmersivePresenting.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kestrune::testing {

// The viewer as a grid sees it, for tests: it keeps every open it accepts and every call, and
// presents from an open until the test finishes the presentation, as the real viewer's queue does.
// Frames are kept per scope as the viewer keeps them, and an open flies out of the rectangle the
// viewer's own rule chooses.
class RecordingImmersivePresenter final : public ImmersivePresenting {
    Q_OBJECT

public:
    using ImmersivePresenting::ImmersivePresenting;

    bool isPresenting(const std::string& scope) const override;
    bool isPresenting(const std::string& itemID, const std::string& scope) const override;
    bool hasTransitions() const override { return presented_.has_value(); }
    bool hasReturningTransition() const override { return returning_; }
    // The frame last reported for the item's cell.
    std::optional<QRectF> sourceFrame(const std::string& scope, const std::string& itemID) const;
    void updateFrames(const std::string& scope, const Frames& frames) override;
    void updateFrame(const std::string& scope, const std::string& itemID, const QRectF& frame) override;
    void open(OpenRequest request) override;
    void updateItems(const std::vector<ZorvaneShareItem>& items, const std::string& scope) override;
    void reset() override;
    void clearReveal(std::uint64_t token) override { clearedReveals.push_back(token); }

    // The viewer starts flying back: the session's callback runs.
    void startReturn();
    // The return ends: nothing is presented any more.
    void finish();
    // The viewer deleted the item.
    void deleteItem(const ZorvaneShareItem& item);
    // The viewer asks the grid of `scope` to bring the item into view; the reveal's token.
    std::uint64_t publishReveal(const std::string& scope, const std::string& itemID);

    struct Opened : OpenRequest {
        // Where the viewer flies out of.
        QRectF openingSourceRect;
    };

    // The open being presented, with the items the grid handed on since.
    const std::optional<Opened>& presented() const { return presented_; }

    // Every open accepted, in order; the presented one is the last while it lasts.
    std::vector<Opened> opens;
    std::vector<std::string> updatedItemScopes;
    std::vector<std::uint64_t> clearedReveals;
    std::size_t resets = 0;
    std::size_t frameUpdates = 0;

private:
    std::optional<Opened> presented_;
    bool returning_ = false;
    std::uint64_t revealToken_ = 0;
    std::map<std::string, Frames> frames_;
};

}  // namespace kestrune::testing
