#pragma once

#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "media-cache/ZorvaneSharePreviewSession.hpp"
#include "media-cache/ui/ZorvaneShareLoadedPreview.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace kestrune {

class ZorvaneSharePreviewFetcher;

// The load behind one preview view: the task identifier it runs under, its job on the views' pool,
// and the way back to the view. Main thread only. A new start or cancel() cancels the job without
// waiting for it and drops its late result; so does the view going, which takes this with it.
class ZorvaneSharePreviewViewLoad {
public:
    // What reaches the view: the image loaded under `loaded.session`, or a failure under it.
    struct Result {
        ZorvaneShareLoadedPreview loaded;
        bool failed = false;

        // Whether the session it was loaded under is still the model's; never for no model.
        bool isCurrentFor(const ZorvaneSharePreviewFetcher* model) const;
    };
    using Finish = std::function<void(const Result&)>;
    // Turns the loaded image into the one the view shows, in the job (never on the main thread);
    // a null image is a result too.
    using Transform = std::function<QImage(const QImage&)>;

    // `finish` gets each result that is still wanted, on the main thread.
    ZorvaneSharePreviewViewLoad(QObject* view, Finish finish);
    ~ZorvaneSharePreviewViewLoad();
    ZorvaneSharePreviewViewLoad(const ZorvaneSharePreviewViewLoad&) = delete;
    ZorvaneSharePreviewViewLoad& operator=(const ZorvaneSharePreviewViewLoad&) = delete;

    // Records `taskID` as the one the next load runs under; false when it already is.
    bool switchTo(const std::string& taskID);
    void cancel();
    // Cancels any running job and runs the load as a new one. A job that ends cancelled, or in a
    // cancellation, reports nothing.
    void start(ZorvaneSharePreviewCacheKey key, ZorvaneSharePreviewSession session,
               std::shared_ptr<const ZorvaneSharePreviewSource> source, bool cached,
               ZorvaneSharePreviewImages::Fetch fetch, Transform transform = {});

private:
    void deliver(std::uint64_t run, Result result, std::exception_ptr error, bool cancelled);

    Finish finish_;
    // The identifier the running load started under; empty before the first.
    std::optional<std::string> taskID_;
    std::uint64_t run_ = 0;
    std::stop_source job_;
    std::shared_ptr<ZorvaneSharePreviewViewLoads::ViewLink> link_;
};

}  // namespace kestrune
