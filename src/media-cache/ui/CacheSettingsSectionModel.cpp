/*
 * Measures and empties a set of caches through two runners and turns the outcome into a size text,
 * a button title and a message. A measurement and a clear both hand their byte count to
 * setBytes(), so the last one delivered is the one shown. A clear measures again inside its own
 * job, after the caches have been tried, and clearing_ keeps a second clear from starting
 * meanwhile.
 */
#include "media-cache/ui/CacheSettingsSectionModel.hpp"

#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"

#include <QLocale>

#include <utility>

namespace kestrune {

namespace {

// A part of the total that cannot be measured counts as nothing: the row shows what could be read.
std::int64_t sizeOf(const std::function<std::int64_t()>& size) {
    // A function left empty also counts as 0, so a model can be given only some of the caches.
    if (!size) return 0;
    try {
        return size();
    } catch (...) {
        return 0;
    }
}

}  // namespace

CacheSettingsSectionModel::Caches CacheSettingsSectionModel::Caches::standard() {
    return of(ZorvaneSharePreviewImages::shared(), ZorvaneShareMetadataCache::shared());
}

CacheSettingsSectionModel::Caches CacheSettingsSectionModel::Caches::of(ZorvaneSharePreviewImages& previews,
                                                                              ZorvaneShareMetadataCache& metadata) {
    Caches caches;
    // The functions hold references, so both caches must outlive the model and the jobs it runs.
    caches.clearPreviews = [&previews] { previews.clearPreviewCaches(); };
    caches.previewBytes = [&previews] { return previews.previewCacheByteCount(); };
    caches.clearMetadata = [&metadata] { metadata.clear(); };
    caches.metadataBytes = [&metadata] { return metadata.measuredSize(); };
    // The network layer keeps no responses, and the login web view's profile has no disk cache:
    // there is nothing to empty. Cookies are never touched here.
    caches.clearSharedURLCache = [] {};
    return caches;
}

CacheSettingsSectionModel::CacheSettingsSectionModel(QObject* parent)
    : CacheSettingsSectionModel(Caches::standard(), parent) {}

CacheSettingsSectionModel::CacheSettingsSectionModel(Caches caches, QObject* parent)
    : QObject(parent), caches_(std::move(caches)) {}

CacheSettingsSectionModel::~CacheSettingsSectionModel() = default;

QString CacheSettingsSectionModel::sizeText() const {
    // No value yet means not measured, which differs from a measured 0.
    if (!bytes_) return {};
    // One decimal in powers of 1000: 1500000 bytes reads "1.5 MB" in an English locale.
    return QLocale().formattedDataSize(*bytes_, 1, QLocale::DataSizeSIFormat);
}

QString CacheSettingsSectionModel::clearButtonTitle() const {
    return clearing_ ? QStringLiteral("Clearing Cache…") : QStringLiteral("Clear Cache");
}

std::int64_t CacheSettingsSectionModel::measure() const {
    return sizeOf(caches_.previewBytes) + sizeOf(caches_.metadataBytes);
}

void CacheSettingsSectionModel::refreshSize() {
    measuring_.start<std::int64_t>([this](OperationScope&) { return measure(); },
                                   OperationRunner::Handlers<std::int64_t>{
                                       [this](std::int64_t bytes) { setBytes(bytes); }, {}, {}, {}});
}

void CacheSettingsSectionModel::clearCaches() {
    if (clearing_) return;
    clearing_ = true;
    Q_EMIT clearingChanged();
    // Dropping the old message first also means that the same outcome twice in a row is announced
    // twice, as setMessage() ignores an equal text.
    setMessage(std::nullopt);
    struct Outcome {
        bool failed = false;
        std::int64_t bytes = 0;
    };
    const auto finish = [this](Outcome outcome) {
        // Message and size are set before clearing_ falls, so whoever reacts to the second
        // clearingChanged already finds the result in place.
        setMessage(QString::fromUtf8(outcome.failed ? failedMessage : clearedMessage));
        setBytes(outcome.bytes);
        clearing_ = false;
        Q_EMIT clearingChanged();
    };
    clearingRunner_.start<Outcome>(
        [this](OperationScope&) {
            Outcome outcome;
            // One cache after the other, each tried whatever the other did.
            for (const auto* clear : {&caches_.clearPreviews, &caches_.clearMetadata}) {
                try {
                    // An empty function is skipped and does not count as a failure.
                    if (*clear) (*clear)();
                } catch (...) {
                    outcome.failed = true;
                }
            }
            try {
                if (caches_.clearSharedURLCache) caches_.clearSharedURLCache();
            } catch (...) {
                // Holds nothing of ours that a retry would change.
            }
            // Taken after the clears, so when one failed the size tells what is left.
            outcome.bytes = measure();
            return outcome;
        },
        OperationRunner::Handlers<Outcome>{finish, {}, {}, {}});
}

void CacheSettingsSectionModel::setBytes(std::int64_t bytes) {
    // An unset value differs from 0, so a first measurement of 0 is still announced and hasSize()
    // turns true.
    if (bytes_ == bytes) return;
    bytes_ = bytes;
    Q_EMIT bytesChanged();
}

void CacheSettingsSectionModel::setMessage(std::optional<QString> message) {
    if (message_ == message) return;
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

}  // namespace kestrune

#include "moc_CacheSettingsSectionModel.cpp"
