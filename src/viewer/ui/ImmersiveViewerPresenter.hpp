#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/ui/ImmersivePresenting.hpp"
#include "viewer/ImmersivePresenter.hpp"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The window's viewer as its grids see it, over the presenter's queue: one per window, made by the
// window's model and handed to every grid. The viewer layer drives it through the C++ calls below
// and reads the session's items and the queue as C++ values. Main thread only.
class ImmersiveViewerPresenter final : public ImmersivePresenting {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")
    // Counts every change of the session or the queue: a binding that reads it beside
    // isPresenting(itemID, scope) is evaluated again whenever the answer may have changed.
    Q_PROPERTY(quint64 revision READ revision NOTIFY revisionChanged)

public:
    // `scheduler` runs the delayed reveal and must outlive the presenter.
    explicit ImmersiveViewerPresenter(DelayedStepScheduler& scheduler, QObject* parent = nullptr);

    using ImmersivePresenting::isPresenting;
    bool isPresenting(const std::string& scope) const override { return core_.isPresenting(scope); }
    bool isPresenting(const std::string& itemID, const std::string& scope) const override {
        return core_.isPresenting(itemID, scope);
    }
    Q_INVOKABLE bool isPresenting(const QString& itemID, const QString& scope) const {
        return core_.isPresenting(itemID.toStdString(), scope.toStdString());
    }
    bool hasTransitions() const override { return !core_.transitions().empty(); }
    bool hasReturningTransition() const override { return core_.hasReturningTransition(); }

    // The frame last reported for the item's cell.
    std::optional<QRectF> sourceFrame(const std::string& scope, const std::string& itemID) const;
    void updateFrames(const std::string& scope, const Frames& frames) override;
    void updateFrame(const std::string& scope, const std::string& itemID, const QRectF& frame) override;

    void open(OpenRequest request) override;
    void updateItems(const std::vector<ZorvaneShareItem>& items, const std::string& scope) override;
    void reset() override;
    void clearReveal(std::uint64_t token) override;

    // What the viewer layer reads and calls.
    const std::vector<ImmersiveTransitionRequest>& transitions() const { return core_.transitions(); }
    const std::optional<ImmersivePresenter::Session>& session() const { return core_.session(); }
    const std::optional<ImmersivePresenter::Reveal>& pendingReveal() const { return core_.reveal(); }
    const ImmersiveFrameStore& frameStore() const { return core_.frameStore(); }
    std::optional<std::string> lastTransitionID() const { return core_.lastTransitionID(); }
    // The viewer of `transitionID` shows `itemID` now.
    void updateTransition(const std::string& transitionID, const std::string& itemID) {
        core_.updateTransition(transitionID, itemID);
    }
    // A page settled on `itemID`.
    void scheduleReveal(const std::string& itemID) { core_.scheduleReveal(itemID); }
    void revealNow(const std::string& itemID) { core_.revealNow(itemID); }
    void beginReturn(const std::string& transitionID, const std::string& itemID) {
        core_.beginReturn(transitionID, itemID);
    }
    void finishTransition(const std::string& transitionID) { core_.finishTransition(transitionID); }

    quint64 revision() const { return revision_; }

Q_SIGNALS:
    void revisionChanged();
    // One per assignment, also of an equal value.
    void sessionChanged();
    void transitionsChanged();
    void revealChanged();
    // A cell's frame changed while a viewer is queued, or the first viewer was queued.
    void framesChanged();

private:
    void presentationMayHaveChanged();

    ImmersivePresenter core_;
    quint64 revision_ = 0;
};

}  // namespace kestrune
