#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace kestrune {

WorkerPool& ZorvaneSharePreviewViewLoads::pool() {
    // Never destroyed: views of the last window may still be ending their jobs at exit.
    static auto* loads = new WorkerPool(workers);
    return *loads;
}

void ZorvaneSharePreviewViewLoads::post(std::shared_ptr<ViewLink> link, std::function<void(QObject&)> deliver) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // Posted to the application, which outlives every view; the link says whether the view still is.
    QMetaObject::invokeMethod(
        application,
        [link = std::move(link), deliver = std::move(deliver)] {
            if (link->view) deliver(*link->view);
        },
        Qt::QueuedConnection);
}

}  // namespace kestrune
