#pragma once

#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "media-cache/ui/ZorvaneShareLoadedPreview.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImageSource.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoad.hpp"
#include "platform/net/Url.hpp"

#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ZorvaneSharePreviewFetcher;

// The state behind a remote image: an image the server names by URL (a person's preview), under
// the window's account and session. A preview URL of the service shares the preview caches; any
// other allowed URL loads on its own under an uncached key and is kept only here. Every reason not
// to load (no URL, signed out, a URL that is not the service's) is a failure, and nothing is
// fetched for it. Loads run as in ZorvaneDiskCachedSharePreview: checks and the memory probe on
// the main thread, the rest as a job on the views' pool that never waits for or reaches the view.
class ZorvaneShareRemoteImageController : public kestrune::ZorvaneSharePreviewImageSource, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(kestrune::ZorvaneSharePreviewFetcher* shareViewModel READ shareViewModel WRITE setShareViewModel NOTIFY
                   shareViewModelChanged)
    // Empty for an absent URL.
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString taskID READ taskIDText NOTIFY taskIDChanged)
    Q_PROPERTY(bool didFail READ didFail NOTIFY didFailChanged)

public:
    static constexpr const char* uncachedRevision = "uncached";

    explicit ZorvaneShareRemoteImageController(QObject* parent = nullptr);
    ~ZorvaneShareRemoteImageController() override;

    ZorvaneSharePreviewFetcher* shareViewModel() const { return model_; }
    void setShareViewModel(ZorvaneSharePreviewFetcher* model);
    QString url() const { return url_; }
    void setUrl(const QString& url);

    // "<account or signed-out>:<generation>:<URL>".
    std::string taskID() const;
    QString taskIDText() const { return QString::fromStdString(taskID()); }
    const std::optional<ZorvaneShareLoadedPreview>& loaded() const { return loaded_; }
    bool didFail() const { return didFail_; }

    // The image to draw now: the loaded one while it belongs to the current account and
    // generation, else, for a preview URL, the one in memory.
    QImage evaluateCurrentImage() const;

    void classBegin() override { complete_ = false; }
    void componentComplete() override;

Q_SIGNALS:
    void shareViewModelChanged();
    void urlChanged();
    void taskIDChanged();
    void didFailChanged();

private:
    struct Target {
        Url url;
        ZorvaneSharePreviewCacheKey key;
        bool cached = false;
    };
    // The URL's key for the account, if the URL parses and the service's hosts allow it.
    std::optional<Target> targetFor(const std::string& accountID) const;
    void refresh();
    void load();
    void setDidFail(bool failed);
    void finish(const ZorvaneSharePreviewViewLoad::Result& result);

    QPointer<ZorvaneSharePreviewFetcher> model_;
    std::vector<QMetaObject::Connection> modelConnections_;
    QString url_;
    bool complete_ = true;
    std::optional<ZorvaneShareLoadedPreview> loaded_;
    bool didFail_ = false;
    ZorvaneSharePreviewViewLoad load_;
};

}  // namespace kestrune
