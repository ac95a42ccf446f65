#pragma once

#include "archive/VessaPlaybackExtractor.hpp"
#include "photos/DelayedStepScheduler.hpp"
#include "photos/ui/LibraryAlbumChoiceListModel.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"
#include "viewer/ImmersiveMediaFiles.hpp"
#include "viewer/ui/ImmersiveViewerContext.hpp"
#include "viewer/ui/PhotosImmersiveViewerModel.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ImmersiveViewerPresenter;
class SceneRestoration;
class ShareLibrary;

// The window's viewers over everything else in it: while the presenter has a session, one viewer
// per queued transition, made once per transition and stacked by its creation order. It turns the
// viewers' callbacks into the presenter's operations and records the item shown in the window's
// snapshot. A viewer whose item leaves the session's items fades out and its transition is
// finished, so the grid it came from is never left frozen. It also owns what the viewers' actions
// open over everything: the link sheet, the add-to-album sheet, the metadata sheet, and the alert
// "Library action failed"; these may outlive the viewer that opened them. Main thread only.
class ImmersiveLayerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")
    // While a transition is queued the layer takes every click and wheel; otherwise none.
    Q_PROPERTY(bool takesInput READ takesInput NOTIFY takesInputChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool showingMetadata READ showingMetadata NOTIFY metadataChanged)
    Q_PROPERTY(QVariantMap metadataItem READ metadataItem NOTIFY metadataChanged)
    // The whole item, for the sheet's rows that the map leaves out (capture time, place).
    Q_PROPERTY(QVariant metadataShareItem READ metadataShareItem NOTIFY metadataChanged)
    Q_PROPERTY(QUrl metadataLocalURL READ metadataLocalURL NOTIFY metadataChanged)
    Q_PROPERTY(QUrl metadataVessaPhotoURL READ metadataVessaPhotoURL NOTIFY metadataChanged)
    Q_PROPERTY(QUrl metadataVessaVideoURL READ metadataVessaVideoURL NOTIFY metadataChanged)
    Q_PROPERTY(QString createdLinkURL READ createdLinkURL NOTIFY createdLinkChanged)
    Q_PROPERTY(bool showingAddToAlbum READ showingAddToAlbum NOTIFY addToAlbumChanged)
    Q_PROPERTY(kestrune::LibraryAlbumChoiceListModel* albumChoices READ albumChoices CONSTANT)
    Q_PROPERTY(bool showingError READ showingError NOTIFY errorChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)

public:
    enum Role { ViewerRole = Qt::UserRole + 1 };

    // How long a link made from the viewer stays valid: 7 days.
    static constexpr std::int64_t linkLifetimeSeconds = 604800;

    // What the viewer asked to describe last, for the metadata sheet.
    struct MetadataRequest {
        ZorvaneShareItem item;
        std::optional<std::filesystem::path> localURL;
        std::optional<VessaPlaybackResources> vessaResources;
    };

    // The presenter, the restoration and the scheduler must outlive the model.
    ImmersiveLayerModel(ImmersiveViewerPresenter& presenter, SceneRestoration& restoration,
                           DelayedStepScheduler& scheduler, QObject* parent = nullptr);
    ~ImmersiveLayerModel() override;

    // The window's sharing model, given once it has one: viewers made from then on load through it,
    // and viewed items are recorded for its account.
    void setShareModel(ShareLibrary* share) { share_ = share; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool takesInput() const { return takesInput_; }
    int count() const { return static_cast<int>(rows_.size()); }
    // The viewers in stacking order, those fading out included.
    std::vector<PhotosImmersiveViewerModel*> viewers() const;
    // The viewer of the transition, live or fading out; null when none.
    PhotosImmersiveViewerModel* viewer(const std::string& transitionID) const;

    // ---- The metadata sheet ----
    // What the viewer asked to describe last; kept after the sheet closes, until the next request.
    const std::optional<MetadataRequest>& metadataRequest() const { return metadataRequest_; }
    // Whether a window shows the metadata sheet the viewers ask for; until one does, they offer no
    // details.
    void setCanShowMetadata(bool can);
    // While it shows, the request's files are held, so the viewer's clean-up removes none of them.
    bool showingMetadata() const { return showingMetadata_; }
    Q_INVOKABLE void dismissMetadata();
    QVariantMap metadataItem() const;
    QVariant metadataShareItem() const;
    QUrl metadataLocalURL() const;
    QUrl metadataVessaPhotoURL() const;
    QUrl metadataVessaVideoURL() const;
    // The paths the open sheet holds.
    std::vector<std::filesystem::path> metadataHeldPaths() const;

    // ---- The link sheet ----
    const std::optional<ZorvaneShareCreatedDownloadLink>& createdLink() const { return createdLink_; }
    QString createdLinkURL() const;
    // The link on the clipboard, as text and as a URI; nothing opens it.
    Q_INVOKABLE void copyCreatedLink();
    Q_INVOKABLE void dismissCreatedLink();

    // ---- The add-to-album sheet ----
    const std::optional<ZorvaneShareItem>& addToAlbumItem() const { return addToAlbumItem_; }
    bool showingAddToAlbum() const { return addToAlbumItem_.has_value(); }
    LibraryAlbumChoiceListModel* albumChoices() { return &albumChoices_; }
    const std::vector<ZorvaneShareSpace>& albumTargets() const { return albumTargets_; }
    // Copies the item into the row's album and closes; the sharing model reports how it went.
    Q_INVOKABLE void chooseAlbum(int row);
    Q_INVOKABLE void cancelAddToAlbum();

    // ---- The alert ----
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool showingError() const { return errorMessage_.has_value(); }
    // The message as it stands; "Unknown error" without one.
    QString errorText() const;
    Q_INVOKABLE void dismissError();

Q_SIGNALS:
    void takesInputChanged();
    void countChanged();
    // A viewer asked for the metadata of its item; metadataRequest() holds it.
    void metadataRequested();
    void metadataChanged();
    void createdLinkChanged();
    void addToAlbumChanged();
    void errorChanged();

private:
    struct Row {
        std::string transitionID;
        PhotosImmersiveViewerModel* viewer = nullptr;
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
    ImmersiveViewerContext::Frames scopeFrames() const;
    ImmersiveViewerContext::Callbacks callbacksFor(const std::string& transitionID,
                                                      const std::optional<std::string>& restorationKey,
                                                      std::function<void(const ZorvaneShareItem&)> onDeleted);
    void showMetadata(MetadataRequest request);
    void createAnonymousLink(const ZorvaneShareItem& item);
    void showAddToAlbum(const ZorvaneShareItem& item);
    void deleteViewedItem(const std::string& transitionID, const ZorvaneShareItem& item,
                          std::function<void(const ZorvaneShareItem&)> onDeleted, std::function<void(bool)> answer);
    void showError(std::string message);
    void setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link);
    bool isLive(const std::string& transitionID) const;
    void recordViewedItem(const std::optional<std::string>& itemID, const std::optional<std::string>& restorationKey);
    void removeRow(std::size_t index);

    ImmersiveViewerPresenter& presenter_;
    SceneRestoration& restoration_;
    DelayedStepScheduler& scheduler_;
    ShareLibrary* share_ = nullptr;
    std::vector<Row> rows_;
    bool takesInput_ = false;
    std::optional<MetadataRequest> metadataRequest_;
    bool canShowMetadata_ = false;
    bool showingMetadata_ = false;
    std::vector<ImmersiveMediaFiles::Hold> metadataHolds_;
    std::optional<ZorvaneShareCreatedDownloadLink> createdLink_;
    std::optional<ZorvaneShareItem> addToAlbumItem_;
    std::vector<ZorvaneShareSpace> albumTargets_;
    LibraryAlbumChoiceListModel albumChoices_;
    std::optional<std::string> errorMessage_;
    // The grid hears of a delete once the viewer that made it has flown back and gone, so that
    // its reload does not take the cell away from under the flight.
    std::map<std::string, std::function<void()>> afterReturn_;
    // Cells report their frames on every layout pass: the viewers hear of them once per turn.
    DelayedStep framesForward_;
    bool framesForwardPending_ = false;
    bool syncing_ = false;
    bool syncAgain_ = false;
};

}  // namespace kestrune
