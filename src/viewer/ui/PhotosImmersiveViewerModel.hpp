#pragma once

#include "platform/ui/ActivitySheetModel.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ImmersiveMediaFiles.hpp"
#include "viewer/ui/ImmersiveBridge.hpp"
#include "viewer/ui/ImmersiveCaptureHeaderModel.hpp"
#include "viewer/ui/ImmersiveVideoTransportModel.hpp"
#include "viewer/ui/ImmersiveViewerContext.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrune {

// One viewer of the window's layer as its view reads it: the context its page host is given,
// where it stacks, whether it takes input, whether it is fading out, and what the chrome shows of
// the page on screen and does with it: share, favourite, details, delete, the link and the album
// menu. Made by the layer, one per queued transition. Main thread only.
class PhotosImmersiveViewerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the viewer layer")
    Q_PROPERTY(kestrune::ImmersiveViewerContext* context READ context CONSTANT)
    Q_PROPERTY(kestrune::ImmersiveBridge* bridge READ bridge CONSTANT)
    Q_PROPERTY(double z READ z CONSTANT)
    Q_PROPERTY(bool interactive READ interactive NOTIFY interactiveChanged)
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)
    Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)
    Q_PROPERTY(int displayedIndex READ displayedIndex NOTIFY displayedIndexChanged)
    Q_PROPERTY(bool showsVideoTransport READ showsVideoTransport NOTIFY showsVideoTransportChanged)
    Q_PROPERTY(kestrune::ImmersiveVideoTransportModel* transport READ transport CONSTANT)
    Q_PROPERTY(kestrune::ImmersiveCaptureHeaderModel* header READ header CONSTANT)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY currentItemChanged)
    Q_PROPERTY(double deleteOpacity READ deleteOpacity NOTIFY currentItemChanged)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY currentItemChanged)
    Q_PROPERTY(bool canShowMetadata READ canShowMetadata NOTIFY canShowMetadataChanged)
    Q_PROPERTY(bool transferVisible READ transferVisible NOTIFY transferChanged)
    Q_PROPERTY(double transferProgress READ transferProgress NOTIFY transferChanged)
    Q_PROPERTY(QString transferStatus READ transferStatus NOTIFY transferChanged)
    Q_PROPERTY(bool deleteConfirmationVisible READ deleteConfirmationVisible NOTIFY deleteTargetChanged)
    Q_PROPERTY(kestrune::ActivitySheetModel* activitySheet READ activitySheet CONSTANT)

public:
    // How long a viewer whose item left the list takes to fade out.
    static constexpr int fadeMilliseconds = 200;
    // The delete button when the item's role forbids it.
    static constexpr double disabledDeleteOpacity = 0.45;

    // Takes `context` over. `creationOrder` is its transition's: newer viewers stack above older ones.
    PhotosImmersiveViewerModel(ImmersiveViewerContext* context, std::int64_t creationOrder,
                                  QObject* parent = nullptr);

    // The bridge's index held inside the list, so a stale or out-of-range index still names an
    // item; 0 for an empty list.
    static int displayedIndex(int currentIndex, std::size_t itemCount);
    // Only a video that is no archive gets the transport, and only once its player is there.
    static bool showsVideoTransport(const ZorvaneShareItem& current, bool hasPlayer);
    // Owners and editors, in any letter case; no role is none of them.
    static bool canDelete(const ZorvaneShareItem& item);

    ImmersiveViewerContext* context() const { return context_; }
    ImmersiveBridge* bridge() const { return context_->bridge(); }
    double z() const { return z_; }
    bool interactive() const { return interactive_; }
    void setInteractive(bool interactive);
    bool leaving() const { return leaving_; }
    // Once leaving, the viewer takes no input and never comes back.
    void setLeaving();
    int fadeDuration() const { return fadeMilliseconds; }
    int displayedIndex() const { return displayedIndex_; }
    bool showsVideoTransport() const { return showsVideoTransport_; }
    ImmersiveVideoTransportModel* transport() { return &transport_; }
    ImmersiveCaptureHeaderModel* header() { return &header_; }
    // The item the chrome shows; null for an empty list.
    const ZorvaneShareItem* currentItem() const;

    bool canDelete() const;
    double deleteOpacity() const { return canDelete() ? 1.0 : disabledDeleteOpacity; }
    bool isFavorite() const;
    // Whether the layer has a metadata sheet to show; the layer says so.
    bool canShowMetadata() const { return canShowMetadata_; }
    void setCanShowMetadata(bool can);
    bool transferVisible() const { return transferProgress_.has_value(); }
    double transferProgress() const { return transferProgress_.value_or(0); }
    QString transferStatus() const { return transferStatus_; }
    bool deleteConfirmationVisible() const { return deleteTarget_.has_value(); }
    const std::optional<ZorvaneShareItem>& deleteTarget() const { return deleteTarget_; }
    ActivitySheetModel* activitySheet() { return &activitySheet_; }

    // ---- Actions of the chrome ----
    // The verified original on screen goes to the share sheet at once; without one, the original
    // is downloaded first with the progress card showing. A failed download is the sharing
    // model's error and also the layer's alert.
    Q_INVOKABLE void prepareShare();
    Q_INVOKABLE void toggleFavorite();
    // The item on screen with its files as they are now (none before the media has loaded).
    Q_INVOKABLE void showMetadata();
    Q_INVOKABLE void createLink();
    Q_INVOKABLE void addToAlbum();
    // Asks before deleting the item on screen; only where its role allows.
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    // Deletes the item asked about through the layer, which answers; once gone, the viewer returns
    // to its cell.
    Q_INVOKABLE void confirmDelete();
    // I shows the details and Delete asks to delete, when each is available; the Menu key opens
    // the "…" menu. Whether the key was taken.
    Q_INVOKABLE bool handleKey(int key, int modifiers);

Q_SIGNALS:
    void interactiveChanged();
    void leavingChanged();
    void displayedIndexChanged();
    void showsVideoTransportChanged();
    void currentItemChanged();
    void canShowMetadataChanged();
    void transferChanged();
    void deleteTargetChanged();
    void menuRequested();

private:
    void follow();
    void presentShare(const ZorvaneShareItem& item, const std::filesystem::path& file);
    void setTransfer(std::optional<double> progress, std::optional<QString> status);

    ImmersiveViewerContext* context_;
    double z_;
    bool interactive_ = false;
    bool leaving_ = false;
    int displayedIndex_ = 0;
    bool showsVideoTransport_ = false;
    bool canShowMetadata_ = false;
    std::optional<double> transferProgress_;
    QString transferStatus_;
    std::optional<ZorvaneShareItem> deleteTarget_;
    // The file on the share sheet stays while the sheet shows it and its item is on screen.
    ImmersiveMediaFiles::Hold shareHold_;
    std::string sharedItemID_;
    ImmersiveVideoTransportModel transport_;
    ActivitySheetModel activitySheet_;
    ImmersiveCaptureHeaderModel header_;
};

}  // namespace kestrune
