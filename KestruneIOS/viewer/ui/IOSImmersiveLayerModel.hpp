#pragma once

#include "archive/VessaPlaybackExtractor.hpp"
#include "photos/DelayedStepScheduler.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ui/IOSImmersiveViewerContext.hpp"
#include "viewer/ui/IOSPhotosImmersiveViewerModel.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class IOSImmersiveViewerPresenter;
class IOSSceneRestoration;
class IOSShareViewModel;

// The window's viewers over everything else in it: while the presenter has a session, one viewer
// per queued transition, made once per transition and stacked by its creation order. It turns the
// viewers' callbacks into the presenter's operations and records the item shown in the window's
// snapshot. A viewer whose item leaves the session's items fades out and its transition is
// finished, so the grid it came from is never left frozen. Main thread only.
class IOSImmersiveLayerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")
    // While a transition is queued the layer takes every click and wheel; otherwise none.
    Q_PROPERTY(bool takesInput READ takesInput NOTIFY takesInputChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ViewerRole = Qt::UserRole + 1 };

    // What the viewer asked to describe last, for the metadata sheet.
    struct MetadataRequest {
        ZorvaneShareItem item;
        std::optional<std::filesystem::path> localURL;
        std::optional<VessaPlaybackResources> vessaResources;
    };

    // The presenter, the restoration and the scheduler must outlive the model.
    IOSImmersiveLayerModel(IOSImmersiveViewerPresenter& presenter, IOSSceneRestoration& restoration,
                           DelayedStepScheduler& scheduler, QObject* parent = nullptr);
    ~IOSImmersiveLayerModel() override;

    // The window's sharing model, given once it has one: viewers made from then on load through it,
    // and viewed items are recorded for its account.
    void setShareModel(IOSShareViewModel* share) { share_ = share; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool takesInput() const { return takesInput_; }
    int count() const { return static_cast<int>(rows_.size()); }
    // The viewers in stacking order, those fading out included.
    std::vector<IOSPhotosImmersiveViewerModel*> viewers() const;
    // The viewer of the transition, live or fading out; null when none.
    IOSPhotosImmersiveViewerModel* viewer(const std::string& transitionID) const;

    const std::optional<MetadataRequest>& metadataRequest() const { return metadataRequest_; }

Q_SIGNALS:
    void takesInputChanged();
    void countChanged();
    // A viewer asked for the metadata of its item; metadataRequest() holds it.
    void metadataRequested();

private:
    struct Row {
        std::string transitionID;
        IOSPhotosImmersiveViewerModel* viewer = nullptr;
        // Ends the fade of a viewer whose item left the list.
        DelayedStep fadeEnd;
    };

    void sync();
    void syncOnce();
    void updateTakesInput();
    // To every viewer still showing an item of the list; with `itemsChanged` also when their
    // frames are the same.
    void forwardFrames(bool itemsChanged);
    void scheduleFramesForward();
    IOSImmersiveViewerContext::Frames scopeFrames() const;
    IOSImmersiveViewerContext::Callbacks callbacksFor(const std::string& transitionID,
                                                      const std::optional<std::string>& restorationKey);
    bool isLive(const std::string& transitionID) const;
    void recordViewedItem(const std::optional<std::string>& itemID, const std::optional<std::string>& restorationKey);
    void removeRow(std::size_t index);

    IOSImmersiveViewerPresenter& presenter_;
    IOSSceneRestoration& restoration_;
    DelayedStepScheduler& scheduler_;
    IOSShareViewModel* share_ = nullptr;
    std::vector<Row> rows_;
    bool takesInput_ = false;
    std::optional<MetadataRequest> metadataRequest_;
    // Cells report their frames on every layout pass: the viewers hear of them once per turn.
    DelayedStep framesForward_;
    bool framesForwardPending_ = false;
    bool syncing_ = false;
    bool syncAgain_ = false;
};

}  // namespace kestrune
