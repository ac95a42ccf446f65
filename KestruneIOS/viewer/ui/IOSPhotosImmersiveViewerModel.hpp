#pragma once

#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ui/IOSImmersiveBridge.hpp"
#include "viewer/ui/IOSImmersiveVideoTransportModel.hpp"
#include "viewer/ui/IOSImmersiveViewerContext.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <cstdint>

namespace kestrune {

// One viewer of the window's layer as its view reads it: the context its page host is given,
// where it stacks, whether it takes input, whether it is fading out, and what the chrome shows of
// the page on screen. Made by the layer, one per queued transition. Main thread only.
class IOSPhotosImmersiveViewerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the viewer layer")
    Q_PROPERTY(kestrune::IOSImmersiveViewerContext* context READ context CONSTANT)
    Q_PROPERTY(kestrune::IOSImmersiveBridge* bridge READ bridge CONSTANT)
    Q_PROPERTY(double z READ z CONSTANT)
    Q_PROPERTY(bool interactive READ interactive NOTIFY interactiveChanged)
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)
    Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)
    Q_PROPERTY(int displayedIndex READ displayedIndex NOTIFY displayedIndexChanged)
    Q_PROPERTY(bool showsVideoTransport READ showsVideoTransport NOTIFY showsVideoTransportChanged)
    Q_PROPERTY(kestrune::IOSImmersiveVideoTransportModel* transport READ transport CONSTANT)

public:
    // How long a viewer whose item left the list takes to fade out.
    static constexpr int fadeMilliseconds = 200;

    // Takes `context` over. `creationOrder` is its transition's: newer viewers stack above older ones.
    IOSPhotosImmersiveViewerModel(IOSImmersiveViewerContext* context, std::int64_t creationOrder,
                                  QObject* parent = nullptr);

    // The bridge's index held inside the list, so a stale or out-of-range index still names an
    // item; 0 for an empty list.
    static int displayedIndex(int currentIndex, std::size_t itemCount);
    // Only a video that is no archive gets the transport, and only once its player is there.
    static bool showsVideoTransport(const ZorvaneShareItem& current, bool hasPlayer);

    IOSImmersiveViewerContext* context() const { return context_; }
    IOSImmersiveBridge* bridge() const { return context_->bridge(); }
    double z() const { return z_; }
    bool interactive() const { return interactive_; }
    void setInteractive(bool interactive);
    bool leaving() const { return leaving_; }
    // Once leaving, the viewer takes no input and never comes back.
    void setLeaving();
    int fadeDuration() const { return fadeMilliseconds; }
    int displayedIndex() const { return displayedIndex_; }
    bool showsVideoTransport() const { return showsVideoTransport_; }
    IOSImmersiveVideoTransportModel* transport() { return &transport_; }
    // The item the chrome shows; null for an empty list.
    const ZorvaneShareItem* currentItem() const;

Q_SIGNALS:
    void interactiveChanged();
    void leavingChanged();
    void displayedIndexChanged();
    void showsVideoTransportChanged();

private:
    void follow();

    IOSImmersiveViewerContext* context_;
    double z_;
    bool interactive_ = false;
    bool leaving_ = false;
    int displayedIndex_ = 0;
    bool showsVideoTransport_ = false;
    IOSImmersiveVideoTransportModel transport_;
};

}  // namespace kestrune
