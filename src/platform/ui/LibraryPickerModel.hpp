#pragma once

#include "platform/ui/OperationRunner.hpp"
#include "platform/photos/PhotoLibrary.hpp"
#include "platform/ui/PhotoImageManager.hpp"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

// The photo picker over the library: a grid of its Live Photos (at most 100 picked) or of its
// images and videos (no limit unless the caller sets one), newest first. Picks are kept in click order and numbered. The
// assets are read on a worker each time the picker is shown, and thumbnails are decoded by the
// image manager, so the main thread only publishes. In limited mode only the assets the user
// allowed appear, as the library's fetch decides.
class LibraryPickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view that offers the picker")
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY selectionChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)

public:
    enum class Kind { livePhotos, imagesAndVideos };
    enum Role { LocalIdentifierRole = Qt::UserRole + 1, TitleRole, SelectionNumberRole, IsVideoRole };

    static constexpr int kLivePhotoLimit = 100;
    // Thumbnails are decoded to fit this box: sharp on tiles up to this size in device pixels.
    static constexpr int kThumbnailPixels = 256;

    // `library` and `images` must outlive the model.
    LibraryPickerModel(Kind kind, const PhotoLibrary& library, PhotoImageManager& images, QObject* parent = nullptr);
    ~LibraryPickerModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Kind kind() const { return kind_; }
    // 0: no limit.
    int selectionLimit() const { return limit_; }
    // A pick beyond `limit` is refused as the Live Photos' hundred and first; 0: no limit. Picks
    // already made stay.
    void setSelectionLimit(int limit);
    bool presented() const { return presented_; }
    bool loading() const { return loading_; }
    QString title() const;
    int selectedCount() const { return static_cast<int>(selection_.size()); }
    bool canConfirm() const { return presented_ && !selection_.empty(); }
    // "3 of 100 selected", "3 selected", or what to do when nothing is.
    QString selectionText() const;
    // Why the last pick was refused; empty otherwise.
    QString notice() const { return notice_; }
    // Shown in place of the grid once the list is read and empty.
    QString emptyText() const { return emptyText_; }
    // The picked assets' local identifiers in click order.
    QStringList selectedIdentifiers() const;

    // Shows the picker with nothing picked, and reads the library's assets anew.
    Q_INVOKABLE void present();
    // Picks or unpicks the row; a pick beyond the limit is refused with a notice.
    Q_INVOKABLE void toggle(int row);
    // With something picked: closes the picker, then emits picked().
    Q_INVOKABLE void confirm();
    // Closes the picker with no result. Nothing happens when it is not shown.
    Q_INVOKABLE void cancel();

    // Thumbnails, for the tiles that show them. A tile retains its asset's thumbnail while it
    // exists and releases it when it goes; the decode of a thumbnail nobody retains is cancelled.
    QImage thumbnail(const QString& localIdentifier) const;
    void retainThumbnail(const QString& localIdentifier);
    void releaseThumbnail(const QString& localIdentifier);

Q_SIGNALS:
    void presentedChanged();
    void loadingChanged();
    void selectionChanged();
    void noticeChanged();
    void emptyTextChanged();
    // The user confirmed these local identifiers, in the order they were picked.
    void picked(const QStringList& localIdentifiers);
    void thumbnailReady(const QString& localIdentifier);

private:
    struct Item {
        PhotoAsset asset;
        QString identifier;
        QString title;
        bool isVideo = false;
    };
    struct Listing {
        std::vector<Item> items;
        bool accessAllowed = true;
    };

    Listing readListing() const;
    void adoptListing(Listing listing);
    void setNotice(const QString& notice);
    void setLoading(bool loading);
    void setEmptyText(const QString& text);
    void close();
    void cancelThumbnailRequests();
    void storeThumbnail(const QString& localIdentifier, const QImage& image);

    const Kind kind_;
    int limit_;
    const PhotoLibrary& library_;
    PhotoImageManager& images_;
    std::vector<Item> items_;
    QHash<QString, int> rows_;
    std::vector<QString> selection_;
    bool presented_ = false;
    bool loading_ = false;
    QString notice_;
    QString emptyText_;
    QCache<QString, QImage> thumbnails_;
    QHash<QString, int> retained_;
    QHash<QString, PhotoImageManager::RequestID> requests_;
    // Last: joins the listing worker before anything it uses goes.
    OperationRunner runner_{*this};
};

}  // namespace kestrune
