#pragma once

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-model-ui/ShareModelFixture.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace kestrune::testing {

// A window's sharing model signed in to the test server as "acct-1" with one space, over the
// process's preview caches emptied first, so that what a test finds in them it loaded itself.
class SignedInShareFixture : public ShareModelFixture {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(images().clearPreviewCaches());
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        saveSession("acct-1");
        model = makeModel();
        restoreAndWait(*model, 1);
        ASSERT_TRUE(model->isConnected());
    }

    static ZorvaneSharePreviewImages& images() { return ZorvaneSharePreviewImages::shared(); }

    std::unique_ptr<ShareViewModel> model;
};

}  // namespace kestrune::testing
