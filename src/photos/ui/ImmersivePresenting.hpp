#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrune {

// What the grids of a window need of the full-screen viewer: opening it on an item, following
// what it shows, and handing it the frames of their cells so it can fly out of and back into
// them. The viewer implements it and the window's composition hands it to every grid; a grid
// names itself by its scope ("photos", "recent", "personal:" + album id …). Main thread only.
class ImmersivePresenting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")

public:
    // One opening of the viewer. The viewer flies out of the item's cell as the grid last reported
    // it, else out of `fallbackRect`; a viewer reopened by restoration appears without a flight.
    struct OpenRequest {
        // The grid's scope, also the key under which the viewer records the item it shows in the
        // window's snapshot.
        std::string scope;
        std::string itemID;
        // The items the viewer pages through, in the grid's order.
        std::vector<ZorvaneShareItem> items;
        // In window coordinates.
        QRectF fallbackRect = {};
        bool fromRestoration = false;
        // After the viewer deleted an item.
        std::function<void(const ZorvaneShareItem&)> onDeleted = {};
        // When the viewer starts flying back to the grid.
        std::function<void()> onReturnStarted = {};
    };

    using Frames = std::map<std::string, QRectF>;

    using QObject::QObject;
    ~ImmersivePresenting() override = default;

    // Whether the viewer is shown, opening or returning for a session of `scope`.
    virtual bool isPresenting(const std::string& scope) const = 0;
    // The same, and one of its transitions shows `itemID`: that item's cell hides.
    virtual bool isPresenting(const std::string& itemID, const std::string& scope) const = 0;
    // Whether any viewer is shown, opening or returning.
    virtual bool hasTransitions() const = 0;
    virtual bool hasReturningTransition() const = 0;

    // Replaces the scope's frames with these.
    virtual void updateFrames(const std::string& scope, const Frames& frames) = 0;
    // One source outside a grid (a map marker): its entry stays after it is gone.
    virtual void updateFrame(const std::string& scope, const std::string& itemID, const QRectF& frame) = 0;

    // Opens nothing while a viewer is shown, opening or returning, or when the item is not among
    // the items.
    virtual void open(OpenRequest request) = 0;
    // The session's items follow the grid while it is presented; another scope changes nothing.
    virtual void updateItems(const std::vector<ZorvaneShareItem>& items, const std::string& scope) = 0;
    // Closes the viewer at once, calling none of the session's callbacks.
    virtual void reset() = 0;
    // Only the reveal carrying `token` is cleared; a newer one stays.
    virtual void clearReveal(std::uint64_t token) = 0;

Q_SIGNALS:
    // Any change of what the queries above answer.
    void presentationChanged();
    // The grid of `scope` is asked to bring `itemID` into view, then clear the reveal.
    void revealRequested(const QString& scope, const QString& itemID, quint64 token);
};

}  // namespace kestrune
