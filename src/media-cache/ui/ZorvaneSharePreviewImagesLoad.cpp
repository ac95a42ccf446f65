#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-wire/ZorvaneShareError.hpp"

namespace kestrune {

namespace {

bool isCurrent(const ZorvaneSharePreviewSource& source, const ZorvaneSharePreviewSession& session) {
    return source.isPreviewSessionCurrent(session.accountID, session.sessionRevision, session.cacheRevision);
}

void requireCurrent(const ZorvaneSharePreviewSource& source, const ZorvaneSharePreviewSession& session) {
    if (!isCurrent(source, session)) throw CancellationError();
}

[[noreturn]] void throwUndecodable() {
    throw ZorvaneShareError::invalidResponse(ZorvaneSharePreviewImages::undecodableMessage);
}

}  // namespace

std::optional<int> ZorvaneSharePreviewImages::maxPixelSize(const ZorvaneSharePreviewCacheKey& key) {
    if (isThumbnail(key)) return std::nullopt;
    return presentationPixelSize;
}

QImage ZorvaneSharePreviewImages::load(const ZorvaneSharePreviewCacheKey& key, const ZorvaneSharePreviewSession& session,
                                       const std::shared_ptr<const ZorvaneSharePreviewSource>& shareViewModel,
                                       bool cached, const Fetch& fetch) {
    if (key.accountID != session.accountID) throw CancellationError();
    requireCurrent(*shareViewModel, session);
    if (cached) return loadCached(key, session, shareViewModel, fetch);

    const Bytes bytes = fetch();
    checkCancellation();
    requireCurrent(*shareViewModel, session);
    QImage image = decodeOnPool(bytes, maxPixelSize(key), shortSideOf(key));
    if (image.isNull()) throwUndecodable();
    return image;
}

QImage ZorvaneSharePreviewImages::loadCached(const ZorvaneSharePreviewCacheKey& key,
                                             const ZorvaneSharePreviewSession& session,
                                             const std::shared_ptr<const ZorvaneSharePreviewSource>& shareViewModel,
                                             const Fetch& fetch) {
    if (auto hit = image(key)) return *hit;
    const ZorvaneSharePreviewCacheKey stored = bytesKey(key);

    // The cache runs this on a task of its own that may outlive the call, so it owns what it uses.
    const ZorvaneSharePreviewCache::Loader loader = [session, shareViewModel, fetch] {
        return loadValidatedData(session, *shareViewModel, fetch);
    };
    for (int attempt = 0;; ++attempt) {
        ZorvaneSharePreviewCache::SharedBytes bytes;
        try {
            bytes = disk_.data(stored, session.sessionRevision, loader);
        } catch (const CancellationError&) {
            // A load joined from another window ends when that window signs out; this caller's
            // own session may still be current, and then it loads once more with its own loader.
            if (isCurrentTaskCancelled() || !isCurrent(*shareViewModel, session)) throw;
            bytes = disk_.data(stored, session.sessionRevision, loader);
        }
        checkCancellation();
        requireCurrent(*shareViewModel, session);

        QImage decoded = decodeOnPool(*bytes, maxPixelSize(key), shortSideOf(key));
        if (!decoded.isNull()) {
            insertIfCurrent(decoded, key, session, *shareViewModel);
            return decoded;
        }
        // Stored bytes that do not decode are dropped, so the next pass fetches them anew.
        disk_.remove(stored);
        if (attempt == 1) throwUndecodable();
    }
}

void ZorvaneSharePreviewImages::insertIfCurrent(const QImage& decoded, const ZorvaneSharePreviewCacheKey& key,
                                                const ZorvaneSharePreviewSession& session,
                                                const ZorvaneSharePreviewSource& shareViewModel) {
    // A sign-out or a clear-all while the image was decoding must not bring it back; the caller's
    // own check drops it too.
    if (isCurrent(shareViewModel, session)) insert(decoded, key);
}

ZorvaneSharePreviewImages::Bytes ZorvaneSharePreviewImages::loadValidatedData(
    const ZorvaneSharePreviewSession& session, const ZorvaneSharePreviewSource& shareViewModel, const Fetch& fetch) {
    requireCurrent(shareViewModel, session);
    Bytes bytes = fetch();
    if (!isDecodablePreviewData(bytes)) throwUndecodable();
    requireCurrent(shareViewModel, session);
    return bytes;
}

}  // namespace kestrune
