#pragma once

#include "photos/ui/ImmersivePresenting.hpp"

namespace kestrune {

// The window's viewer until one exists: it opens nothing and never presents, so a click on an item
// changes nothing visible, and an item restored as viewed stays recorded as viewed.
class ImmersiveIdlePresenter final : public ImmersivePresenting {
    Q_OBJECT

public:
    using ImmersivePresenting::ImmersivePresenting;

    bool isPresenting(const std::string&) const override { return false; }
    bool isPresenting(const std::string&, const std::string&) const override { return false; }
    bool hasTransitions() const override { return false; }
    bool hasReturningTransition() const override { return false; }
    void updateFrames(const std::string&, const Frames&) override {}
    void updateFrame(const std::string&, const std::string&, const QRectF&) override {}
    void open(OpenRequest) override {}
    void updateItems(const std::vector<ZorvaneShareItem>&, const std::string&) override {}
    void reset() override {}
    void clearReveal(std::uint64_t) override {}
};

}  // namespace kestrune
