#pragma once

#include "media-cache/ui/ZorvaneSharePreviewContext.hpp"
#include "media-cache/ui/ZorvaneSharePreviewSource.hpp"
#include "platform/net/Url.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What the preview views and the prefetcher need of the signed-in session, so that they stand
// below the sharing model that implements it. Everything but the fetchers and `previewSource` is
// read on the main thread.
class ZorvaneSharePreviewFetcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Implemented by the sharing model")

public:
    using QObject::QObject;

    using PreviewBytes = std::vector<std::uint8_t>;
    // Made on the main thread, called on workers; they must stay safe after the implementation
    // is gone (then every fetch ends cancelled).
    using ItemPreviewFetcher = std::function<PreviewBytes(const ZorvaneShareItem& item, bool thumbnail)>;
    using URLPreviewFetcher = std::function<PreviewBytes(const Url& url)>;

    virtual bool isConnected() const = 0;
    virtual const std::optional<std::string>& authenticatedAccountID() const = 0;
    virtual quint64 accountGeneration() const = 0;
    // The hosts a server-named preview URL may point at.
    virtual ZorvaneShareSettings previewSettings() = 0;
    virtual ZorvaneSharePreviewContext* previewContext() = 0;
    // Safe from any thread and after the implementation is gone.
    virtual std::shared_ptr<const ZorvaneSharePreviewSource> previewSource() const = 0;
    virtual bool isPreviewSessionCurrent(const std::string& accountID, std::uint64_t accountGeneration,
                                         std::uint64_t cacheRevision) const = 0;
    virtual ItemPreviewFetcher itemPreviewFetcher() const = 0;
    virtual URLPreviewFetcher urlPreviewFetcher() const = 0;

    // The user reloads what a page shows: every item preview whose load failed tries again.
    void retryFailedPreviews() { Q_EMIT failedPreviewsRetryRequested(); }

Q_SIGNALS:
    // The connection, the account or its generation changed: loads made under the old one are stale.
    void previewSessionChanged();
    void failedPreviewsRetryRequested();
};

}  // namespace kestrune
