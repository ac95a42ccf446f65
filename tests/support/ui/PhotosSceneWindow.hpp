#pragma once

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kestrune::testing {

// The composed window over `share`, shown on its Photos section: its model in `window`, its view in
// `harness`. The window restores from and records to `restorationFolder`.
inline void openPhotosSceneWindow(std::unique_ptr<SceneWindowModel>& window, std::unique_ptr<QmlTestHarness>& harness,
                                  ShareViewModel& share, const std::filesystem::path& restorationFolder,
                                  KestruneIntentNavigation& intents) {
    window = std::make_unique<SceneWindowModel>(restorationFolder, &intents);
    window->setShareModel(share);
    harness = std::make_unique<QmlTestHarness>();
    ASSERT_TRUE(harness->load("SceneWindow", {{"viewModel", QVariant::fromValue(window.get())}}));
    window->adoptSceneIdentifier("5D2A3C4E-1F60-4B7A-9C8D-0E1F2A3B4C5D");
    window->selectSection(SceneWindowModel::Section::Photos);
}

}  // namespace kestrune::testing
