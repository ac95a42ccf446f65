#pragma once

#include "ShareModelFixture.hpp"

#include "support/PhotoImportSources.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

// A signed-in model with a real folder photo library and the server's real upload state: the
// account owns the space "vault" with the personal album "album-trip".
class ShareImportFixture : public ShareModelFixture, public PhotoImportSources {
protected:
    ShareImportFixture() : PhotoImportSources(server, libraries, roots.root()) {}

    std::unique_ptr<ShareViewModel> signedInModel() {
        sessionValue = saveSession("acct-1");
        auto model = makeModel();
        model->setPhotoLibrary(photos);
        restoreAndWait(*model, 1);
        return model;
    }

    // Completion calls of one import, in order.
    struct Run {
        std::vector<bool> completions;
        std::function<void(bool)> completion() {
            return [this](bool imported) { completions.push_back(imported); };
        }
    };

    std::string sessionValue;
};

}  // namespace kestrune::testing
