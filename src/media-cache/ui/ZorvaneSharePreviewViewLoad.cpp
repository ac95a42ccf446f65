#include "media-cache/ui/ZorvaneSharePreviewViewLoad.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"

namespace kestrune {

bool ZorvaneSharePreviewViewLoad::Result::isCurrentFor(const ZorvaneSharePreviewFetcher* model) const {
    const ZorvaneSharePreviewSession& session = loaded.session;
    return model && model->isPreviewSessionCurrent(session.accountID, session.sessionRevision, session.cacheRevision);
}

ZorvaneSharePreviewViewLoad::ZorvaneSharePreviewViewLoad(QObject* view, Finish finish)
    : finish_(std::move(finish)), link_(std::make_shared<ZorvaneSharePreviewViewLoads::ViewLink>()) {
    link_->view = view;
}

ZorvaneSharePreviewViewLoad::~ZorvaneSharePreviewViewLoad() {
    link_->view = nullptr;
    cancel();
}

bool ZorvaneSharePreviewViewLoad::switchTo(const std::string& taskID) {
    if (taskID_ == taskID) return false;
    taskID_ = taskID;
    return true;
}

void ZorvaneSharePreviewViewLoad::cancel() {
    job_.request_stop();
    job_ = std::stop_source();
    ++run_;
}

void ZorvaneSharePreviewViewLoad::start(ZorvaneSharePreviewCacheKey key, ZorvaneSharePreviewSession session,
                                        std::shared_ptr<const ZorvaneSharePreviewSource> source, bool cached,
                                        ZorvaneSharePreviewImages::Fetch fetch, Transform transform) {
    cancel();
    // Without one the application has ended its loads: nothing runs any more.
    ZorvaneSharePreviewViewLoads* loads = ZorvaneSharePreviewViewLoads::current();
    if (!loads) return;
    // The job holds what it needs, never the view or its model. It names this load only to hand
    // the result back, which happens while the link holds, so while the view that owns this still is.
    auto job = [self = this, loads, run = run_, key = std::move(key), session = std::move(session),
                source = std::move(source), cached, fetch = std::move(fetch), transform = std::move(transform),
                link = link_] {
        Result result{{key, session, {}}, false};
        std::exception_ptr error;
        try {
            result.loaded.image = ZorvaneSharePreviewImages::shared().load(key, session, source, cached, fetch);
            if (transform) {
                checkCancellation();
                result.loaded.image = transform(result.loaded.image);
            }
        } catch (...) {
            error = std::current_exception();
        }
        const bool cancelled = isCurrentTaskCancelled();
        loads->post(link, [self, run, result = std::move(result), error, cancelled](QObject&) {
            self->deliver(run, result, error, cancelled);
        });
    };
    ZorvaneSharePreviewViewLoads::pool().submit<void>(std::move(job), job_.get_token());
}

void ZorvaneSharePreviewViewLoad::deliver(std::uint64_t run, Result result, std::exception_ptr error,
                                          bool cancelled) {
    // A result of a run that was replaced or cancelled changes nothing.
    if (run != run_ || cancelled) return;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return;
        } catch (...) {
        }
        result.failed = true;
    }
    finish_(result);
}

}  // namespace kestrune
