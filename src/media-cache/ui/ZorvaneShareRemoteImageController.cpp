/*
 * Turns a URL and the window's model into the image a remote preview draws, or into a failure. New
 * properties, a session change in the model and the end of QML construction all lead to refresh(),
 * which recomputes the image and starts a load only when the task identifier has changed. load()
 * checks everything on the main thread and hands load_ a job, whose result returns through
 * finish(). The shown image is derived anew each time from loaded_, the model and the memory
 * cache, so it cannot outlive the account it was loaded for.
 */
#include "media-cache/ui/ZorvaneShareRemoteImageController.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"
#include "transfers/ZorvaneShareURLPolicies.hpp"

namespace kestrune {

ZorvaneShareRemoteImageController::ZorvaneShareRemoteImageController(QObject* parent)
    : ZorvaneSharePreviewImageSource(parent), load_(this, [this](const auto& result) { finish(result); }) {}

ZorvaneShareRemoteImageController::~ZorvaneShareRemoteImageController() = default;

void ZorvaneShareRemoteImageController::setShareViewModel(ZorvaneSharePreviewFetcher* model) {
    if (model_ == model) return;
    // Without this, a replaced model that lives on would keep triggering refresh() here.
    for (const auto& connection : modelConnections_) disconnect(connection);
    modelConnections_.clear();
    model_ = model;
    // Observes the model itself: any published change of the session re-checks the image.
    if (model_) {
        modelConnections_.push_back(connect(model_, &ZorvaneSharePreviewFetcher::previewSessionChanged, this,
                                            &ZorvaneShareRemoteImageController::refresh));
    }
    Q_EMIT shareViewModelChanged();
    refresh();
}

void ZorvaneShareRemoteImageController::setUrl(const QString& url) {
    if (url_ == url) return;
    url_ = url;
    Q_EMIT urlChanged();
    refresh();
}

void ZorvaneShareRemoteImageController::componentComplete() {
    complete_ = true;
    refresh();
}

// The URL goes through the parser so that spellings with the same parsed text share one identifier
// and start no second load. No model and no URL give "signed-out:0:".
std::string ZorvaneShareRemoteImageController::taskID() const {
    const std::optional<std::string> account = model_ ? model_->authenticatedAccountID() : std::nullopt;
    const std::uint64_t generation = model_ ? model_->accountGeneration() : 0;
    std::string text = url_.toStdString();
    try {
        if (!text.empty()) text = Url::parse(text).toString();
    } catch (const std::exception&) {
        // Kept as written: it will never load.
    }
    return account.value_or("signed-out") + ":" + std::to_string(generation) + ":" + text;
}

std::optional<ZorvaneShareRemoteImageController::Target> ZorvaneShareRemoteImageController::targetFor(
    const std::string& accountID) const {
    if (url_.isEmpty() || !model_) return std::nullopt;
    try {
        Target target{Url::parse(url_.toStdString()), {}, false};
        const ZorvaneShareSettings settings = model_->previewSettings();
        const auto isAllowed = [settings](const Url& url) { return isAllowedShareMediaURL(url, settings); };
        if (!isAllowed(target.url)) return std::nullopt;
        if (auto key = ZorvaneSharePreviewCacheKey::remotePreview(target.url, accountID, isAllowed)) {
            target.key = std::move(*key);
            target.cached = true;
        } else {
            // An allowed URL without a preview key still gets one, since evaluateCurrentImage()
            // compares it with the key of loaded_.
            target.key = {accountID, target.url.toString(), uncachedRevision};
        }
        return target;
    } catch (const std::exception&) {
        // A URL that does not parse, or settings that cannot be used: nothing may be fetched.
        return std::nullopt;
    }
}

QImage ZorvaneShareRemoteImageController::evaluateCurrentImage() const {
    if (url_.isEmpty() || !model_ || !model_->isConnected()) return {};
    const auto& account = model_->authenticatedAccountID();
    if (!account) return {};
    const auto target = targetFor(*account);
    if (!target) return {};
    // An image loaded at generation 3 no longer matches once the model is at 4, even for the same
    // account and URL.
    if (loaded_ && loaded_->key == target->key && loaded_->session.accountID == *account &&
        loaded_->session.sessionRevision == model_->accountGeneration()) {
        return loaded_->image;
    }
    // An uncached key is never looked up.
    if (!target->cached) return {};
    return ZorvaneSharePreviewImages::shared().image(target->key).value_or(QImage());
}

void ZorvaneShareRemoteImageController::refresh() {
    if (!complete_) return;
    // Comes before the identifier check because the connection is not part of the identifier: a
    // disconnect alone blanks the image here.
    setCurrentImage(evaluateCurrentImage());
    if (!load_.switchTo(taskID())) return;
    Q_EMIT taskIDChanged();
    load();
}

void ZorvaneShareRemoteImageController::setDidFail(bool failed) {
    if (didFail_ == failed) return;
    didFail_ = failed;
    Q_EMIT didFailChanged();
}

void ZorvaneShareRemoteImageController::load() {
    // start() cancels too, but the early returns below never reach it, and an older job could then
    // still deliver its image.
    load_.cancel();
    loaded_.reset();
    setDidFail(false);
    setCurrentImage(evaluateCurrentImage());
    if (url_.isEmpty() || !model_ || !model_->isConnected() || !model_->authenticatedAccountID()) {
        setDidFail(true);
        return;
    }
    const std::string account = *model_->authenticatedAccountID();
    // The cache revision is read before the job starts, so finish() drops a result if the caches
    // were cleared meanwhile.
    const ZorvaneSharePreviewSession session{account, model_->accountGeneration(),
                                             ZorvaneSharePreviewImages::cacheRevision()};
    const auto target = targetFor(account);
    if (!target) {
        setDidFail(true);
        return;
    }

    // Runs on a worker, so it holds copies of the fetcher and URL and never touches this object or
    // the model.
    auto fetch = [fetchURL = model_->urlPreviewFetcher(), url = target->url] { return fetchURL(url); };
    load_.start(target->key, session, model_->previewSource(), target->cached, std::move(fetch));
}

void ZorvaneShareRemoteImageController::finish(const ZorvaneSharePreviewViewLoad::Result& result) {
    if (!result.isCurrentFor(model_)) return;
    if (result.failed) return setDidFail(true);
    loaded_ = result.loaded;
    setCurrentImage(evaluateCurrentImage());
}

}  // namespace kestrune

#include "moc_ZorvaneShareRemoteImageController.cpp"
