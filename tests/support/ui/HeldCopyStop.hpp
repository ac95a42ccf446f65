#pragma once

#include "share-model/ui/ShareViewModel.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <functional>
#include <string>

namespace kestrune::testing {

// Where a screen's copy runs: the server with its download routes, the window's sharing model and
// the window's transfer overlay, which has the Stop button.
struct HeldCopyWorld {
    ZorvaneTestServer& server;
    ZorvaneDownloadRoutes& downloads;
    ShareViewModel& model;
    QmlTestHarness& overlay;
};

// Stop pressed while Copy downloads an original that the server holds after its first 16 KiB.
// `chooseCopy` opens an item's menu on the screen named `screen` and chooses Copy; the item's
// original must be longer than that first piece. The copy ends cancelled, with no error, no
// download left behind and the clipboard as it was; the screen's own state is the caller's to check.
void expectStopEndsAHeldCopy(const HeldCopyWorld& world, const std::string& screen, const std::function<void()>& chooseCopy);

}  // namespace kestrune::testing
