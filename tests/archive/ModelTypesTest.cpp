/*
 * Checks small value types of the archive model: how an asset picks its display name, how
 * verification reports compare, and how pairing modes turn into strings and back. Everything is
 * built in memory, so the tests share no state and can run in any order.
 */
#include "archive/FinderLivePhotoPair.hpp"
#include "archive/LivePhotoAsset.hpp"
#include "archive/VessaVerificationReport.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(LivePhotoAsset, DisplayNameIsTheFirstPhotoResourceName) {
    using R = VessaResourceRole;
    const LivePhotoResourceDescription photo{"photo-IMG_1.HEIC", R::photo, "IMG_1.HEIC", "public.heic"};
    const LivePhotoResourceDescription video{"pairedVideo-IMG_1.MOV", R::pairedVideo, "IMG_1.MOV", "mov"};
    const LivePhotoResourceDescription unnamed{"photo-", R::photo, "", "public.heic"};
    struct Case {
        std::vector<LivePhotoResourceDescription> resources;
        std::string name;
    };
    // The first photo decides, wherever it stands in the list. The last row shows that an empty
    // name on that photo is returned as it is: neither the later photo nor the "Live Photo"
    // fallback replaces it.
    const Case cases[] = {
        {{photo, video}, "IMG_1.HEIC"},
        {{video, photo}, "IMG_1.HEIC"},
        {{video}, "Live Photo"},
        {{}, "Live Photo"},
        {{unnamed, photo}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((LivePhotoAsset{"id", std::nullopt, std::nullopt, c.resources}.displayName()), c.name);
    }
}

TEST(VessaVerificationReport, ComparesResourcesInOrder) {
    const VessaVerifiedResource photo{VessaResourceRole::photo, 10, std::string(64, 'a')};
    const VessaVerifiedResource video{VessaResourceRole::pairedVideo, 20, std::string(64, 'b')};
    EXPECT_EQ((VessaVerificationReport{"VERIFIED", {photo, video}}),
              (VessaVerificationReport{"VERIFIED", {photo, video}}));
    // Same status and same resources, only swapped, so the order alone has to make the reports
    // differ.
    EXPECT_NE((VessaVerificationReport{"VERIFIED", {photo, video}}),
              (VessaVerificationReport{"VERIFIED", {video, photo}}));
}

TEST(FinderPairingMode, RawValuesRoundTrip) {
    for (const auto mode : kAllFinderPairingModes) {
        EXPECT_EQ(finderPairingModeFromRawValue(toRawValue(mode)), mode);
    }
    EXPECT_EQ(toRawValue(FinderPairingMode::metadata), "metadata");
    EXPECT_EQ(toRawValue(FinderPairingMode::filename), "filename");
    // Matching is case-sensitive, and an unknown value gives an empty optional, not an exception.
    EXPECT_EQ(finderPairingModeFromRawValue("Metadata"), std::nullopt);
}
