#pragma once

// A round trip through the window's real viewer from a Collections grid: the pictures it shows put
// in memory, a click that opens it from a cell, and Escape that flies it back.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "viewer/ui/ImmersiveLayerModel.hpp"
#include "viewer/ui/ImmersivePageController.hpp"

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

namespace kestrune::testing {

// The presentation previews of `items` in memory, as the pages and the return flight draw them.
inline void keepPresentationPreviews(const std::vector<ZorvaneShareItem>& items, const std::string& accountID) {
    for (const ZorvaneShareItem& item : items) {
        QImage preview(160, 120, QImage::Format_RGB32);
        preview.fill(Qt::darkCyan);
        ZorvaneSharePreviewImages::shared().insert(preview, presentationPreviewCacheKey(item, accountID));
    }
}

// A left click at `cell`'s centre; the viewer's controller once its opening has completed, or null.
inline ImmersivePageController* openViewerFrom(QmlTestHarness& harness, QQuickItem* cell) {
    const QRectF frame = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, frame.center().toPoint());
    if (!harness.waitFor([&] { return harness.find("immersive.controller") != nullptr; })) return nullptr;
    auto* controller = qobject_cast<ImmersivePageController*>(harness.item("immersive.controller"));
    if (!controller || !harness.waitFor([&] { return controller->openingCompleted(); })) return nullptr;
    return controller;
}

// Escape, and the viewer's steps run until its layer is empty: the frames the return flight
// showed, in order (none when it never closed).
inline std::vector<QRectF> closeViewerWithEscape(QmlTestHarness& harness, ImmersivePageController& controller,
                                                 ManualStepScheduler& steps, const ImmersiveLayerModel& layer) {
    using namespace std::chrono_literals;
    std::vector<QRectF> flight;
    const auto connection = QObject::connect(&controller, &ImmersivePageController::heroChanged, &controller, [&] {
        if (controller.heroVisible()) flight.push_back(controller.heroFrame());
    });
    harness.key(Qt::Key_Escape);
    const bool closed = harness.waitFor([&] {
        steps.advance(12ms);
        return layer.count() == 0;
    });
    QObject::disconnect(connection);
    if (!closed) flight.clear();
    return flight;
}

}  // namespace kestrune::testing
