// The process's preview caches are made before any test runs, so they live in the program's own
// temporary home for its whole run and not in the redirected folder of the first test that
// touches them, which goes when that test ends.
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"

#include <gtest/gtest.h>

namespace {

class SharedPreviewCaches : public ::testing::Environment {
public:
    void SetUp() override { kestrune::ZorvaneSharePreviewImages::shared(); }
};

const auto* const sharedPreviewCaches = ::testing::AddGlobalTestEnvironment(new SharedPreviewCaches);

}  // namespace
