#pragma once

#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "media-cache/ui/ZorvaneShareLoadedPreview.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImageSource.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoad.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QImage>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <string>

namespace kestrune {

class ZorvaneSharePreviewFetcher;

// An item as QML hands it over: "id", "kind", "name", "originalName", "mime", "size" and
// "previewRevision"; absent keys stay absent.
ZorvaneShareItem zorvaneShareItemFromVariant(const QVariantMap& map);

// The state behind one media thumbnail: which preview image to draw for an item under the
// window's account and session, and the load that fetches it when memory has none.
//
// Everything here runs on the main thread. A load starts with the checks and the memory probe,
// so an image already in memory is drawn in the first frame; the rest runs as a job on the views'
// pool, tagged with the task identifier it started under. A new identifier, or the view going,
// cancels the job without waiting for it; its late result is dropped. A failed load runs again
// when the model is asked to retry failed previews (a page's reload).
class ZorvaneDiskCachedSharePreview : public kestrune::ZorvaneSharePreviewImageSource, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(kestrune::ZorvaneSharePreviewFetcher* shareViewModel READ shareViewModel WRITE setShareViewModel NOTIFY
                   shareViewModelChanged)
    Q_PROPERTY(QVariantMap item READ itemMap WRITE setItemMap NOTIFY itemChanged)
    Q_PROPERTY(bool thumbnail READ thumbnail WRITE setThumbnail NOTIFY thumbnailChanged)
    // Above 0: the side, in points, of the square a thumbnail is drawn in, and the thumbnail is
    // decoded and kept at that size (its shorter side in device pixels) rather than at 320 pixels.
    // For many small views (a map's markers), each of which would hold a preview many times its size.
    Q_PROPERTY(double decodeSide READ decodeSide WRITE setDecodeSide NOTIFY decodeSideChanged)
    Q_PROPERTY(QString taskID READ taskIDText NOTIFY taskIDChanged)
    Q_PROPERTY(bool didFail READ didFail NOTIFY didFailChanged)
    Q_PROPERTY(QString placeholderSystemImage READ placeholderSystemImage NOTIFY itemChanged)
    Q_PROPERTY(double placeholderOpacity READ placeholderOpacity NOTIFY didFailChanged)
    // The load failed and nothing shows in its place: the placeholder carries a failure mark, so a
    // preview that gave up reads apart from one that still loads.
    Q_PROPERTY(bool showsFailure READ showsFailure NOTIFY showsFailureChanged)

public:
    explicit ZorvaneDiskCachedSharePreview(QObject* parent = nullptr);
    // Cancels the running job; never waits for it.
    ~ZorvaneDiskCachedSharePreview() override;

    ZorvaneSharePreviewFetcher* shareViewModel() const { return model_; }
    void setShareViewModel(ZorvaneSharePreviewFetcher* model);
    const ZorvaneShareItem& item() const { return item_; }
    void setItem(ZorvaneShareItem item);
    QVariantMap itemMap() const { return itemMap_; }
    void setItemMap(const QVariantMap& map);
    bool thumbnail() const { return thumbnail_; }
    void setThumbnail(bool thumbnail);
    double decodeSide() const { return decodeSide_; }
    void setDecodeSide(double side);
    // A view shown again (a grid's reused row brought back into view) gives a failed load
    // another try, as a view made anew would.
    Q_INVOKABLE void retryIfFailed();
    // The shorter side, in pixels, that a thumbnail of `side` points is decoded to at the highest
    // device pixel ratio of the screens; 0 (the thumbnail's own size) for no side.
    static int decodedPixels(double side);

    // "<account or signed-out>:<generation>:<item id>:<preview revision>:<size>".
    std::string taskID() const;
    QString taskIDText() const { return QString::fromStdString(taskID()); }
    const std::optional<ZorvaneShareLoadedPreview>& loaded() const { return loaded_; }
    bool didFail() const { return didFail_; }
    // "video.fill" for a video, else "photo.fill".
    QString placeholderSystemImage() const;
    // 0.7 after a failed load, else 0.32.
    double placeholderOpacity() const { return didFail_ ? 0.7 : 0.32; }
    bool showsFailure() const { return didFail_ && !hasImage(); }

    // The image to draw now: the loaded one while it belongs to the current account and
    // generation, else the one in memory, else (for a presentation view) the thumbnail in memory.
    QImage evaluateCurrentImage() const;

    void classBegin() override { complete_ = false; }
    void componentComplete() override;

Q_SIGNALS:
    void shareViewModelChanged();
    void itemChanged();
    void thumbnailChanged();
    void decodeSideChanged();
    void taskIDChanged();
    void didFailChanged();
    void showsFailureChanged();

private:
    // Re-evaluates the image and restarts the load when the task identifier changed.
    void refresh();
    void restartIfNeeded();
    void load();
    void setDidFail(bool failed);
    void finish(const ZorvaneSharePreviewViewLoad::Result& result);
    ZorvaneSharePreviewCacheKey keyFor(const std::string& accountID) const;

    QPointer<ZorvaneSharePreviewFetcher> model_;
    QMetaObject::Connection contextConnection_;
    QMetaObject::Connection retryConnection_;
    ZorvaneShareItem item_;
    QVariantMap itemMap_;
    bool thumbnail_ = true;
    double decodeSide_ = 0;
    bool complete_ = true;
    std::optional<ZorvaneShareLoadedPreview> loaded_;
    bool didFail_ = false;
    ZorvaneSharePreviewViewLoad load_;
};

// The item's presentation preview in memory, else its thumbnail; a null image without an account
// or without either in memory. Main thread.
QImage cachedSharePreviewImage(const ZorvaneShareItem& item, const std::optional<std::string>& accountID);

// The width / height of the item's presentation preview in memory, else of its thumbnail; nothing
// without an account, without an image in memory, or for an image without area. Main thread.
std::optional<double> cachedSharePreviewAspectRatio(const ZorvaneShareItem& item,
                                                    const std::optional<std::string>& accountID);

}  // namespace kestrune
