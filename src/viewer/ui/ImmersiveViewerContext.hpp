#pragma once

#include "archive/VessaPlaybackExtractor.hpp"
#include "photos/DelayedStepScheduler.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ui/ImmersiveBridge.hpp"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ShareLibrary;

// Everything one viewer is given by the layer that shows it: its identity, the opening item and
// rectangle, the session's items and cell frames, the sharing model, the callbacks back to the
// layer, and the bridge its page controller and chrome share. One per queued transition; the page
// host hands it to its controller. Items stay C++ values; QML reads only the few fields it draws.
// Main thread only.
class ImmersiveViewerContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the viewer layer")
    Q_PROPERTY(QString instanceID READ instanceIDText CONSTANT)
    Q_PROPERTY(QString initialItemID READ initialItemIDText CONSTANT)
    Q_PROPERTY(QRectF openingSourceRect READ openingSourceRect CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(kestrune::ImmersiveBridge* bridge READ bridge CONSTANT)

public:
    using Frames = std::map<std::string, QRectF>;

    // The layer's handlers; each may be empty. They keep the values they had when the viewer was
    // made, except `onPageChanged`, which follows every update of the items.
    struct Callbacks {
        std::function<void(const std::string& instanceID, const std::string& itemID)> onCurrentItemChanged;
        std::function<void(const std::string& itemID)> onPageChanged;
        std::function<void(const std::string& instanceID, const std::string& itemID)> onReturnTargetRequested;
        std::function<void(const std::string& instanceID, const std::string& itemID)> onReturnStarted;
        std::function<void(const std::string& instanceID)> onFinished;
        std::function<void(const ZorvaneShareItem&, const std::optional<std::filesystem::path>& localURL,
                           const std::optional<VessaPlaybackResources>& vessaResources)>
            onShowMetadata;
        std::function<void(const ZorvaneShareItem&)> onCreateLink;
        std::function<void(const ZorvaneShareItem&)> onAddToAlbum;
        // The confirmed delete; `answer` gets true once the item is gone, false when it stays.
        std::function<void(const ZorvaneShareItem&, std::function<void(bool deleted)> answer)> onDelete;
        // A failure of the viewer's own actions that the layer also reports in its alert.
        std::function<void(const std::string& message)> onActionFailed;
    };

    // The bridge starts on the first item whose id is `initialItemID`, or 0 when none is.
    // `scheduler` runs the viewer's delayed steps (loads, return tries) and must outlive it.
    ImmersiveViewerContext(std::string instanceID, std::string initialItemID, QRectF openingSourceRect,
                              std::vector<ZorvaneShareItem> items, Frames sourceFrames,
                              ShareLibrary* shareViewModel, DelayedStepScheduler& scheduler, Callbacks callbacks,
                              QObject* parent = nullptr);

    const std::string& instanceID() const { return instanceID_; }
    QString instanceIDText() const { return QString::fromStdString(instanceID_); }
    const std::string& initialItemID() const { return initialItemID_; }
    QString initialItemIDText() const { return QString::fromStdString(initialItemID_); }
    // Window (scene) coordinates; empty for a reopening by restoration.
    QRectF openingSourceRect() const { return openingSourceRect_; }
    const std::vector<ZorvaneShareItem>& items() const { return items_; }
    int itemCount() const { return static_cast<int>(items_.size()); }
    const Frames& sourceFrames() const { return sourceFrames_; }
    ShareLibrary* shareViewModel() const { return shareViewModel_; }
    DelayedStepScheduler& scheduler() const { return scheduler_; }
    const Callbacks& callbacks() const { return callbacks_; }
    ImmersiveBridge* bridge() const { return bridge_; }

    // The layer passes on a change of the session's items or the scope's cell frames; announced
    // once per call, also when equal, as the host's update runs on every redraw.
    void update(std::vector<ZorvaneShareItem> items, Frames sourceFrames);
    void setPageChangedHandler(std::function<void(const std::string& itemID)> handler);

    // Position of the first item whose id is `itemID`, else 0 (also for an empty list).
    static int initialIndex(const std::vector<ZorvaneShareItem>& items, const std::string& itemID);

Q_SIGNALS:
    void itemsChanged();

private:
    std::string instanceID_;
    std::string initialItemID_;
    QRectF openingSourceRect_;
    std::vector<ZorvaneShareItem> items_;
    Frames sourceFrames_;
    ShareLibrary* shareViewModel_;
    DelayedStepScheduler& scheduler_;
    Callbacks callbacks_;
    ImmersiveBridge* bridge_;
};

}  // namespace kestrune
