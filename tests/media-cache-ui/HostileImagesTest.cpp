// Hostile pictures through every way bytes reach a decoder: the preview check, the preview decode
// for both kinds of key, and the stills' decoder. Each is refused, or shows only its own small
// picture, and none raises the process's peak memory by more than a bounded amount.
#include "HostilePictures.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "platform/ui/StillImageDecoder.hpp"
#include "support/PeakMemory.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Far below what any of these files costs when decoded as it asks, far above a refusal's cost.
constexpr std::int64_t kMostPeakGrowth = std::int64_t{64} << 20;

const ZorvaneSharePreviewCacheKey kThumbnail{"a", "thumbnail:i", "v1-r0-s0"};
const ZorvaneSharePreviewCacheKey kPresentation{"a", "presentation:i", "v3-r0-s0"};

QImage stillOf(const Bytes& bytes) {
    QImage last;
    StillImageDecoder::decode(bytes, QSize(256, 256), [&](const QImage& image) { last = image; }, [] { return true; });
    return last;
}

TEST(HostileImagesTest, NoWayInDecodesThemWholeAndNoneTakesMoreThanABoundedPeak) {
    const std::vector<HostilePicture> pictures = hostilePictures();
    struct WayIn {
        const char* name;
        std::function<QImage(const Bytes&)> decode;
    };
    const std::vector<WayIn> waysIn = {
        {"thumbnail preview",
         [](const Bytes& bytes) {
             return ZorvaneSharePreviewImages::decodePreviewImage(bytes, ZorvaneSharePreviewImages::maxPixelSize(kThumbnail));
         }},
        {"presentation preview",
         [](const Bytes& bytes) {
             return ZorvaneSharePreviewImages::decodePreviewImage(bytes,
                                                                  ZorvaneSharePreviewImages::maxPixelSize(kPresentation));
         }},
        {"library still", stillOf},
    };
    // What every decode loads once (Qt's plugins, libheif's decoders) is loaded before anything is
    // measured.
    const QImage sound = quarteredPicture(QSize(64, 64));
    for (const Bytes& bytes : {jpegPicture(sound), pngPicture(sound), encodedWithQt(sound, "WEBP"), heicPicture(sound)}) {
        ASSERT_TRUE(ZorvaneSharePreviewImages::isDecodablePreviewData(bytes));
        for (const auto& wayIn : waysIn) ASSERT_FALSE(wayIn.decode(bytes).isNull()) << wayIn.name;
    }

    for (const HostilePicture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        bool passes = false;
        const auto checkGrowth = peakGrowthWhile([&] { passes = ZorvaneSharePreviewImages::isDecodablePreviewData(picture.bytes); });
        ASSERT_TRUE(checkGrowth) << "the kernel does not let the peak be reset";
        EXPECT_EQ(passes, picture.passesCheck);
        EXPECT_LT(*checkGrowth, kMostPeakGrowth);
        for (const auto& wayIn : waysIn) {
            SCOPED_TRACE(wayIn.name);
            QImage image;
            const auto growth = peakGrowthWhile([&] { image = wayIn.decode(picture.bytes); });
            ASSERT_TRUE(growth);
            EXPECT_LT(*growth, kMostPeakGrowth);
            if (picture.showsOwnPicture) {
                // The picture itself, not its far lighter "thumbnail".
                ASSERT_EQ(image.size(), QSize(64, 64));
                EXPECT_NEAR(qGray(image.pixel(32, 32)), kPictureGrey, 20);
            } else {
                EXPECT_TRUE(image.isNull());
            }
        }
    }
}

}  // namespace
