/*
 * Chooses the image a preview view draws and runs the load that fetches it. Changes of the model,
 * its context, the item or the thumbnail choice go through refresh(), which shows the best image
 * at hand and calls load() when taskID() has changed. load() drops the former result, then hands
 * key, session and fetcher to load_. finish() receives the outcome, ignores a stale one, and
 * either keeps the image or raises the failure flag. No load starts while complete_ is false.
 */
#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// An absent or null entry gives nothing, while an empty string stays a present value.
std::optional<std::string> textOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString().toStdString();
}

std::optional<std::int64_t> numberOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    // Text that holds a number converts, so "12" gives 12; text such as "abc" gives nothing rather
    // than 0.
    const qlonglong number = value.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(number) : std::nullopt;
}

}  // namespace

ZorvaneShareItem zorvaneShareItemFromVariant(const QVariantMap& map) {
    ZorvaneShareItem item;
    // Id and kind fall back to empty strings; the other fields keep the difference between absent
    // and empty.
    item.id = textOf(map, "id").value_or("");
    item.kind = textOf(map, "kind").value_or("");
    item.name = textOf(map, "name");
    item.originalName = textOf(map, "originalName");
    item.mime = textOf(map, "mime");
    item.size = numberOf(map, "size");
    item.previewRevision = numberOf(map, "previewRevision");
    return item;
}

ZorvaneDiskCachedSharePreview::ZorvaneDiskCachedSharePreview(QObject* parent)
    : ZorvaneSharePreviewImageSource(parent), load_(this, [this](const auto& result) { finish(result); }) {
    // showsFailure() is computed from didFail_ and the presence of an image, so a change of either
    // one announces it, even if the answer stays the same.
    connect(this, &ZorvaneDiskCachedSharePreview::didFailChanged, this,
            &ZorvaneDiskCachedSharePreview::showsFailureChanged);
    connect(this, &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            &ZorvaneDiskCachedSharePreview::showsFailureChanged);
}

ZorvaneDiskCachedSharePreview::~ZorvaneDiskCachedSharePreview() = default;

void ZorvaneDiskCachedSharePreview::setShareViewModel(ZorvaneSharePreviewFetcher* model) {
    if (model_ == model) return;
    // Both connections to the former model go first, or its changes would keep refreshing this
    // view.
    disconnect(contextConnection_);
    disconnect(retryConnection_);
    model_ = model;
    // The context changes with the connection, the account and its generation, each reset or
    // sign-in as one change: the image is re-checked at once and a new identifier restarts the load.
    if (model_) {
        contextConnection_ = connect(model_->previewContext(), &ZorvaneSharePreviewContext::stateChanged, this,
                                     &ZorvaneDiskCachedSharePreview::refresh);
        retryConnection_ = connect(model_, &ZorvaneSharePreviewFetcher::failedPreviewsRetryRequested, this, [this] {
            // A load that is still running or has succeeded is left alone.
            if (didFail_ && complete_) load();
        });
    }
    Q_EMIT shareViewModelChanged();
    refresh();
}

void ZorvaneDiskCachedSharePreview::retryIfFailed() {
    if (didFail_ && complete_) load();
}

void ZorvaneDiskCachedSharePreview::setItem(ZorvaneShareItem item) {
    if (item_ == item) return;
    item_ = std::move(item);
    Q_EMIT itemChanged();
    refresh();
}

void ZorvaneDiskCachedSharePreview::setItemMap(const QVariantMap& map) {
    if (itemMap_ == map) return;
    itemMap_ = map;
    setItem(zorvaneShareItemFromVariant(map));
}

void ZorvaneDiskCachedSharePreview::setThumbnail(bool thumbnail) {
    if (thumbnail_ == thumbnail) return;
    thumbnail_ = thumbnail;
    Q_EMIT thumbnailChanged();
    refresh();
}

void ZorvaneDiskCachedSharePreview::setDecodeSide(double side) {
    if (decodeSide_ == side) return;
    decodeSide_ = side;
    Q_EMIT decodeSideChanged();
    // The same item at another size is another image: the task identifier does not tell.
    if (complete_ && thumbnail_) load();
}

int ZorvaneDiskCachedSharePreview::decodedPixels(double side) {
    // Written as a negation so that NaN gives 0 too.
    if (!(side > 0)) return 0;
    // Rounded up so the image is never smaller than its square: 33 points at a ratio of 1.25 is
    // 41.25, so 42 pixels. The ratio counts as at least 1.
    return int(std::ceil(side * std::max(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0, 1.0)));
}

void ZorvaneDiskCachedSharePreview::componentComplete() {
    // While QML sets the initial properties refresh() returns early, so one load starts with the
    // final values instead of one for each property. An object made in C++ has complete_ true from
    // the start and loads as it is set up.
    complete_ = true;
    refresh();
}

std::string ZorvaneDiskCachedSharePreview::taskID() const {
    // Without a model or account the identifier is still well formed, for example
    // "signed-out:0:abc:0:0" for item "abc" with no revision or size.
    const std::optional<std::string> account = model_ ? model_->authenticatedAccountID() : std::nullopt;
    const std::uint64_t generation = model_ ? model_->accountGeneration() : 0;
    return account.value_or("signed-out") + ":" + std::to_string(generation) + ":" + item_.id + ":" +
           std::to_string(item_.previewRevision.value_or(0)) + ":" + std::to_string(item_.size.value_or(0));
}

QString ZorvaneDiskCachedSharePreview::placeholderSystemImage() const {
    return item_.isVideo() ? QStringLiteral("video.fill") : QStringLiteral("photo.fill");
}

ZorvaneSharePreviewCacheKey ZorvaneDiskCachedSharePreview::keyFor(const std::string& accountID) const {
    if (!thumbnail_) return presentationPreviewCacheKey(item_, accountID);
    const ZorvaneSharePreviewCacheKey key = thumbnailPreviewCacheKey(item_, accountID);
    const int pixels = decodedPixels(decodeSide_);
    // A sized thumbnail has a key of its own, so the same item at two sizes does not share one
    // image in memory.
    return pixels > 0 ? ZorvaneSharePreviewImages::sizedThumbnailKey(key, pixels) : key;
}

QImage ZorvaneDiskCachedSharePreview::evaluateCurrentImage() const {
    if (!model_ || !model_->isConnected()) return {};
    const auto& account = model_->authenticatedAccountID();
    if (!account) return {};
    const std::uint64_t generation = model_->accountGeneration();
    const auto key = keyFor(*account);
    // The key alone is not enough: the same account after a new sign-in has another generation,
    // and its earlier image must not be drawn.
    if (loaded_ && loaded_->key == key && loaded_->session.accountID == *account &&
        loaded_->session.sessionRevision == generation) {
        return loaded_->image;
    }
    auto& images = ZorvaneSharePreviewImages::shared();
    if (auto image = images.image(key)) return *image;
    if (thumbnail_) return {};
    // The ordinary thumbnail stands in for a presentation preview that is not in memory yet.
    return images.image(thumbnailPreviewCacheKey(item_, *account)).value_or(QImage());
}

void ZorvaneDiskCachedSharePreview::refresh() {
    if (!complete_) return;
    // The image is settled before any restart, so one that no longer fits the session is replaced
    // even when the identifier is unchanged.
    setCurrentImage(evaluateCurrentImage());
    restartIfNeeded();
}

void ZorvaneDiskCachedSharePreview::restartIfNeeded() {
    if (!load_.switchTo(taskID())) return;
    Q_EMIT taskIDChanged();
    load();
}

void ZorvaneDiskCachedSharePreview::setDidFail(bool failed) {
    if (didFail_ == failed) return;
    didFail_ = failed;
    Q_EMIT didFailChanged();
}

void ZorvaneDiskCachedSharePreview::load() {
    // The old job and its result go before the image is evaluated again, so the view falls back to
    // what memory holds. The checks below come after this reset, so a view without a connection or
    // account, or showing a folder, ends up idle and not failed.
    load_.cancel();
    loaded_.reset();
    setDidFail(false);
    setCurrentImage(evaluateCurrentImage());
    if (!model_ || !model_->isConnected()) return;
    const auto account = model_->authenticatedAccountID();
    if (!account) return;
    const ZorvaneSharePreviewSession session{*account, model_->accountGeneration(),
                                             ZorvaneSharePreviewImages::cacheRevision()};
    if (item_.isFolder()) return;

    // The job runs on a worker and may outlast this view, so it captures copies of the item and
    // the flag, not the view itself.
    auto fetch = [fetchItem = model_->itemPreviewFetcher(), item = item_, thumbnail = thumbnail_] {
        return fetchItem(item, thumbnail);
    };
    load_.start(keyFor(*account), session, model_->previewSource(), true, std::move(fetch));
}

void ZorvaneDiskCachedSharePreview::finish(const ZorvaneSharePreviewViewLoad::Result& result) {
    // Checked before the failure flag, so a failure from an ended session does not mark the
    // current one.
    if (!result.isCurrentFor(model_)) return;
    if (result.failed) return setDidFail(true);
    // Stored first because evaluateCurrentImage() reads it; if the key has changed since, the
    // image in memory is used instead.
    loaded_ = result.loaded;
    setCurrentImage(evaluateCurrentImage());
}

QImage cachedSharePreviewImage(const ZorvaneShareItem& item, const std::optional<std::string>& accountID) {
    if (!accountID) return {};
    auto& images = ZorvaneSharePreviewImages::shared();
    if (auto image = images.image(presentationPreviewCacheKey(item, *accountID))) return *image;
    if (auto image = images.image(thumbnailPreviewCacheKey(item, *accountID))) return *image;
    return {};
}

std::optional<double> cachedSharePreviewAspectRatio(const ZorvaneShareItem& item,
                                                    const std::optional<std::string>& accountID) {
    const QImage image = cachedSharePreviewImage(item, accountID);
    // A null image has width and height 0, so this covers a cache miss and keeps the division
    // below from a zero height.
    if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
    return double(image.width()) / double(image.height());
}

}  // namespace kestrune

#include "moc_ZorvaneDiskCachedSharePreview.cpp"
