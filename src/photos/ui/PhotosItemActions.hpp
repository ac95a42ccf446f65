#pragma once

#include "photos/ui/LibraryAlbumChoiceListModel.hpp"
#include "photos/ui/PhotosItemActionsHost.hpp"
#include "platform/ui/ActivitySheetModel.hpp"
#include "share-client/ZorvaneDownloadedOriginals.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class PhotosRootModel;
class ShareLibrary;

// What the menu of one item of the Photos grid or of an album offers, and what its entries do: an
// anonymous download link, the metadata sheet, the verified original copied or shared, and the
// item added to a personal or another shared album, with the sheets and the dialog these open.
// Owned by the screen; main thread only.
class PhotosItemActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Photos page's model")
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY menuChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY menuChanged)
    Q_PROPERTY(bool canShowMetadata READ canShowMetadata NOTIFY menuChanged)
    Q_PROPERTY(bool canAddToPersonalAlbum READ canAddToPersonalAlbum NOTIFY menuChanged)
    Q_PROPERTY(bool canAddToOtherAlbum READ canAddToOtherAlbum NOTIFY menuChanged)
    // The item whose menu was prepared last, whole (a ZorvaneShareItem value), for the preview.
    Q_PROPERTY(QVariant menuShareItem READ menuShareItem NOTIFY menuChanged)
    Q_PROPERTY(QVariantMap metadataItem READ metadataItem NOTIFY sheetsChanged)
    // The same item whole (a ZorvaneShareItem value), for the sheet's File section.
    Q_PROPERTY(QVariant metadataShareItem READ metadataShareItem NOTIFY sheetsChanged)
    Q_PROPERTY(kestrune::ActivitySheetModel* activitySheet READ activitySheet CONSTANT)
    Q_PROPERTY(kestrune::LibraryAlbumChoiceListModel* otherAlbums READ otherAlbums CONSTANT)
    Q_PROPERTY(kestrune::LibraryAlbumChoiceListModel* personalAlbums READ personalAlbums CONSTANT)
    Q_PROPERTY(bool showingOtherAlbumSheet READ showingOtherAlbumSheet NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingPersonalAlbumDialog READ showingPersonalAlbumDialog NOTIFY sheetsChanged)
    Q_PROPERTY(QString createdLinkURL READ createdLinkURL NOTIFY sheetsChanged)

public:
    // How long a link made from the menu stays valid: 7 days.
    static constexpr std::int64_t linkLifetimeSeconds = 604800;
    // The copy's failure, when the verified file cannot be put on the clipboard.
    static constexpr const char* copyFailureText =
        "The system could not put this verified original on the clipboard.";

    PhotosItemActions(PhotosRootModel& page, ShareLibrary& share, QObject* parent = nullptr);
    // For another screen, which tells the actions through `itemsChanged` and `presentationChanged`
    // when its items or its sheets change. Both must outlive the actions.
    PhotosItemActions(PhotosItemActionsHost& host, ShareLibrary& share, QObject* parent = nullptr);
    ~PhotosItemActions() override;

    // The host's items or personal albums changed.
    void itemsChanged() { Q_EMIT menuChanged(); }
    // The host's sheets changed.
    void presentationChanged();

    // ---- The menu ----
    // Whether the item's menu may open: not for a selected item in selection mode, nor while a
    // drag selects. When it may, the entries' states below are the item's.
    Q_INVOKABLE bool prepareMenu(const QString& itemID);
    // Copy and Share download the original as the sharing model's one operation: unavailable
    // while another runs, which would silently refuse them.
    bool canCopy() const;
    bool canShare() const { return canCopy(); }
    bool canShowMetadata() const { return canShowMetadata_; }
    // Whether a window shows the metadata sheet this asks for; until one does, "Metadata" is
    // unavailable.
    void setCanShowMetadata(bool can);
    bool canAddToPersonalAlbum() const;
    bool canAddToOtherAlbum() const;

    Q_INVOKABLE void createDownloadLink(const QString& itemID);
    Q_INVOKABLE void showMetadata(const QString& itemID);
    // Downloads and verifies the original, then puts the file on the clipboard.
    Q_INVOKABLE void copy(const QString& itemID);
    // Downloads and verifies the original, then presents the share sheet with the one file.
    Q_INVOKABLE void share(const QString& itemID);
    Q_INVOKABLE void addToPersonalAlbum(const QString& itemID);
    Q_INVOKABLE void addToOtherAlbum(const QString& itemID);

    // ---- The personal-album dialog ----
    // Adds the dialog's item to the row's album; on success the item is let go and the page
    // reloads, on failure it stays and the page shows the error.
    Q_INVOKABLE void choosePersonalAlbum(int row);
    Q_INVOKABLE void cancelPersonalAlbum();
    bool showingPersonalAlbumDialog() const { return showingPersonalAlbumDialog_; }
    const std::optional<ZorvaneShareItem>& contextPersonalAlbumItem() const { return contextPersonalAlbumItem_; }

    // ---- The add-to-other-album sheet ----
    // Starts the copy into the row's album and closes the sheet; the sharing model reports how
    // the copy went.
    Q_INVOKABLE void chooseOtherAlbum(int row);
    Q_INVOKABLE void cancelOtherAlbum();
    bool showingOtherAlbumSheet() const;

    // ---- The link sheet ----
    QString createdLinkURL() const;
    // The link on the clipboard, as text and as a URI.
    Q_INVOKABLE void copyCreatedLink();
    Q_INVOKABLE void dismissCreatedLink();

    QVariant menuShareItem() const;
    const std::optional<ZorvaneShareItem>& contextMetadataItem() const { return contextMetadataItem_; }
    QVariantMap metadataItem() const;
    QVariant metadataShareItem() const;
    ActivitySheetModel* activitySheet() { return &activitySheet_; }
    LibraryAlbumChoiceListModel* otherAlbums() { return &otherAlbums_; }
    LibraryAlbumChoiceListModel* personalAlbums() { return &personalAlbums_; }
    const std::vector<std::filesystem::path>& contextShareItems() const { return contextShareItems_; }

Q_SIGNALS:
    void menuChanged();
    void sheetsChanged();

private:
    PhotosItemActions(std::unique_ptr<PhotosItemActionsHost> ownHost, PhotosItemActionsHost* host,
                         ShareLibrary& share, QObject* parent);

    using OriginalAction =
        std::function<void(PhotosItemActions&, const ZorvaneShareItem&, const std::filesystem::path&)>;

    std::optional<ZorvaneShareItem> find(const QString& itemID) const;
    void withDownloadedOriginal(const QString& itemID, OriginalAction action);
    void copyToClipboard(const std::filesystem::path& file);
    void shareOriginal(const ZorvaneShareItem& item, const std::filesystem::path& file);
    void setShowingPersonalAlbumDialog(bool showing);

    std::unique_ptr<PhotosItemActionsHost> ownHost_;
    PhotosItemActionsHost& host_;
    ShareLibrary& share_;
    bool canShowMetadata_ = false;
    std::optional<std::string> menuItemID_;
    std::optional<ZorvaneShareItem> contextMetadataItem_;
    std::optional<ZorvaneShareItem> contextPersonalAlbumItem_;
    // Counts the dialog's items, so that an addition answered late lets go only of its own.
    std::uint64_t personalAlbumAsks_ = 0;
    bool showingPersonalAlbumDialog_ = false;
    std::vector<ZorvaneShareSpace> otherTargets_;
    std::vector<std::filesystem::path> contextShareItems_;
    // The shared original, kept from the download folder's sweep while the sheet shows it. A copy
    // on the clipboard holds nothing: it stays until the sweep's age.
    ZorvaneDownloadedOriginals::Hold shareHold_;
    LibraryAlbumChoiceListModel otherAlbums_;
    LibraryAlbumChoiceListModel personalAlbums_;
    ActivitySheetModel activitySheet_;
};

}  // namespace kestrune
